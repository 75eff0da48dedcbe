// Service manager: the errors the driver install tells apart.
#include "Conformance.h"

#include <gtest/gtest.h>

namespace {

class ServiceConformance : public testing::Test {
 protected:
  void SetUp() override {
    session_ = conformance::openSession();
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager_, nullptr);
  }
  void TearDown() override {
    CloseServiceHandle(manager_);
    conformance::closeSession(session_);
  }
  DWORD openError(const wchar_t* name) {
    SetLastError(0);
    SC_HANDLE service = OpenServiceW(manager_, name, SERVICE_START | SERVICE_STOP);
    DWORD error = GetLastError();
    if (service) CloseServiceHandle(service);
    return service ? 0 : error;
  }
  MSIHANDLE session_ = 0;
  SC_HANDLE manager_ = nullptr;
};

TEST_F(ServiceConformance, OpeningAMissingOrEmptyNameFails) {
  EXPECT_EQ(openError(L"conformance-no-such-service"), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  EXPECT_EQ(openError(L""), static_cast<DWORD>(ERROR_INVALID_NAME));
}

TEST_F(ServiceConformance, NamesMatchWithoutRegardToCase) {
  EXPECT_EQ(openError(L"rpcss"), 0u);
  EXPECT_EQ(openError(L"RPCSS"), 0u);
}

TEST_F(ServiceConformance, StartingARunningServiceGives1056) {
  SC_HANDLE service = OpenServiceW(manager_, conformance::kRunningService, SERVICE_START);
  ASSERT_NE(service, nullptr);
  EXPECT_FALSE(StartServiceW(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
  CloseServiceHandle(service);
}

TEST_F(ServiceConformance, ADisabledServiceDoesNotStartAndAStoppedOneCannotBeStopped) {
  const wchar_t* name = L"ConformanceDisabled";
  conformance::makeService(name, SERVICE_DISABLED);
  SC_HANDLE service = OpenServiceW(manager_, name, SERVICE_START | SERVICE_STOP);
  ASSERT_NE(service, nullptr);
  EXPECT_FALSE(StartServiceW(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DISABLED));
  SERVICE_STATUS status{};
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
  CloseServiceHandle(service);
  conformance::removeService(name);
}

TEST_F(ServiceConformance, AHandleWithoutStartRightCannotStart) {
  SC_HANDLE service = OpenServiceW(manager_, conformance::kRunningService, SERVICE_QUERY_STATUS);
  ASSERT_NE(service, nullptr);
  EXPECT_FALSE(StartServiceW(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseServiceHandle(service);
}

}  // namespace
