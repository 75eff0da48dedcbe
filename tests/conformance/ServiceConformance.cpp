// Service manager: the errors the driver install tells apart.
#include "Conformance.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

class ServiceConformance : public testing::Test {
 protected:
  static constexpr const wchar_t* kName = L"ConformanceService";

  void SetUp() override {
    session_ = conformance::openSession();
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager_, nullptr);
  }
  void TearDown() override {
    conformance::removeService(kName);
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
  conformance::makeService(kName, SERVICE_DEMAND_START);
  EXPECT_EQ(openError(L"conformanceservice"), 0u);
  EXPECT_EQ(openError(L"CONFORMANCESERVICE"), 0u);
}

TEST_F(ServiceConformance, StartingAStartedServiceAgainGives1056) {
  conformance::makeService(kName, SERVICE_DEMAND_START);
  SC_HANDLE service = OpenServiceW(manager_, kName, SERVICE_START | SERVICE_STOP);
  ASSERT_NE(service, nullptr);
  EXPECT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
  EXPECT_FALSE(StartServiceW(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
  CloseServiceHandle(service);
}

TEST_F(ServiceConformance, ADisabledServiceDoesNotStartAndAStoppedOneCannotBeStopped) {
  conformance::makeService(kName, SERVICE_DISABLED);
  SC_HANDLE service = OpenServiceW(manager_, kName, SERVICE_START | SERVICE_STOP);
  ASSERT_NE(service, nullptr);
  EXPECT_FALSE(StartServiceW(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DISABLED));
  SERVICE_STATUS status{};
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
  CloseServiceHandle(service);
}

// GENERIC_READ stands for the query rights, without SERVICE_START.
TEST_F(ServiceConformance, AHandleWithoutStartRightCannotStart) {
  conformance::makeService(kName, SERVICE_DEMAND_START);
  for (DWORD access : std::initializer_list<DWORD>{SERVICE_QUERY_STATUS, GENERIC_READ}) {
    SCOPED_TRACE(access);
    SC_HANDLE service = OpenServiceW(manager_, kName, access);
    ASSERT_NE(service, nullptr);
    EXPECT_FALSE(StartServiceW(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseServiceHandle(service);
  }
}

TEST_F(ServiceConformance, AHandleWithoutStopRightCannotStop) {
  conformance::makeService(kName, SERVICE_DEMAND_START);
  SC_HANDLE service = OpenServiceW(manager_, kName, SERVICE_START);
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
  SERVICE_STATUS status{};
  SetLastError(0);
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseServiceHandle(service);
}

TEST_F(ServiceConformance, OnlyTheActiveDatabaseOpensAndUndefinedControlsAreRefused) {
  struct Database {
    const wchar_t* name;
    DWORD error;
  };
  for (const Database& database : {Database{L"NoSuchDatabase", ERROR_INVALID_NAME},
                                    Database{SERVICES_FAILED_DATABASEW, ERROR_DATABASE_DOES_NOT_EXIST}}) {
    SCOPED_TRACE(database.error);
    SetLastError(0);
    SC_HANDLE other = OpenSCManagerW(nullptr, database.name, SC_MANAGER_CONNECT);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(GetLastError(), database.error);
    if (other) CloseServiceHandle(other);
  }
  SC_HANDLE active = OpenSCManagerW(L"", SERVICES_ACTIVE_DATABASEW, SC_MANAGER_CONNECT);
  EXPECT_NE(active, nullptr) << "an empty machine name is the local machine";
  if (active) CloseServiceHandle(active);

  conformance::makeService(kName, SERVICE_DEMAND_START);
  SC_HANDLE service = OpenServiceW(manager_, kName, SERVICE_ALL_ACCESS);
  ASSERT_NE(service, nullptr);
  SERVICE_STATUS status{};
  for (DWORD control : std::initializer_list<DWORD>{0, SERVICE_CONTROL_SHUTDOWN, 99}) {
    SCOPED_TRACE(control);
    SetLastError(0);
    EXPECT_FALSE(ControlService(service, control, &status));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  SetLastError(0);
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS)) << "the status has nowhere to go";
  CloseServiceHandle(service);
}

// GENERIC_EXECUTE stands for the start and control rights.
TEST_F(ServiceConformance, GenericExecuteStartsAndStops) {
  conformance::makeService(kName, SERVICE_DEMAND_START);
  SC_HANDLE runner = OpenServiceW(manager_, kName, GENERIC_EXECUTE);
  ASSERT_NE(runner, nullptr);
  EXPECT_TRUE(StartServiceW(runner, 0, nullptr)) << GetLastError();
  SERVICE_STATUS status{};
  EXPECT_TRUE(ControlService(runner, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  CloseServiceHandle(runner);
}

}  // namespace
