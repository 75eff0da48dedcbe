// Critical sections: re-entry by the owner, blocking of other threads. Named
// events: a handle can do only what it was opened for.
#include "Conformance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

TEST(SynchConformance, OwnerReentersAndOthersWaitForItsLastLeave) {
  CRITICAL_SECTION section;
  ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&section, 500));
  EnterCriticalSection(&section);
  EnterCriticalSection(&section);
  std::atomic<bool> entered{false};
  std::thread other([&] {
    EnterCriticalSection(&section);
    entered = true;
    LeaveCriticalSection(&section);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered);
  LeaveCriticalSection(&section);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered) << "one entry is still held";
  LeaveCriticalSection(&section);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!entered && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(entered);
  other.join();
  DeleteCriticalSection(&section);
}

namespace {

// A named event of this process's session, closed with the fixture.
class NamedEventAccess : public testing::Test {
 protected:
  void SetUp() override {
    created_ = CreateEventW(nullptr, TRUE, FALSE, name_.c_str());
    ASSERT_NE(created_, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (created_) CloseHandle(created_);
  }

  // A second handle to the event with `access`, through the wide or the narrow call.
  HANDLE open(DWORD access, bool wide) const {
    std::string narrow(name_.begin(), name_.end());
    return wide ? OpenEventW(access, FALSE, name_.c_str()) : OpenEventA(access, FALSE, narrow.c_str());
  }

  const std::wstring name_ = L"conformance.event.access." + std::to_wstring(GetCurrentProcessId());
  HANDLE created_ = nullptr;
};

TEST_F(NamedEventAccess, CreatingAnExistingNameOpensItAndSaysSo) {
  HANDLE again = CreateEventW(nullptr, FALSE, TRUE, name_.c_str());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(created_, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the second call's reset mode and initial state are ignored";
  ASSERT_TRUE(SetEvent(again));
  EXPECT_EQ(WaitForSingleObject(created_, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(created_, 0), WAIT_OBJECT_0) << "still the first call's manual-reset event";
  CloseHandle(again);
}

TEST_F(NamedEventAccess, NamesCompareCaseSensitivelyAndGoWithTheLastHandle) {
  std::wstring upper = name_;
  for (auto& c : upper) c = static_cast<wchar_t>(towupper(c));
  SetLastError(0);
  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, upper.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  CloseHandle(created_);
  created_ = nullptr;
  SetLastError(0);
  EXPECT_EQ(open(EVENT_ALL_ACCESS, true), nullptr) << "the event ended with its last handle";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(NamedEventAccess, SetAndResetNeedModifyState) {
  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "OpenEventW" : "OpenEventA");
    HANDLE waitOnly = open(SYNCHRONIZE, wide);
    ASSERT_NE(waitOnly, nullptr) << GetLastError();
    SetLastError(0);
    EXPECT_FALSE(SetEvent(waitOnly));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    SetLastError(0);
    EXPECT_FALSE(ResetEvent(waitOnly));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(WaitForSingleObject(created_, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the refused set did nothing";
    CloseHandle(waitOnly);

    HANDLE modify = open(EVENT_MODIFY_STATE, wide);
    ASSERT_NE(modify, nullptr) << GetLastError();
    EXPECT_TRUE(SetEvent(modify));
    EXPECT_EQ(WaitForSingleObject(created_, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(modify));
    EXPECT_EQ(WaitForSingleObject(created_, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(modify);
  }
}

TEST_F(NamedEventAccess, WaitsNeedSynchronize) {
  ASSERT_TRUE(SetEvent(created_));
  HANDLE modifyOnly = open(EVENT_MODIFY_STATE, true);
  ASSERT_NE(modifyOnly, nullptr) << GetLastError();
  HANDLE both[] = {created_, modifyOnly};

  SetLastError(0);
  EXPECT_EQ(WaitForSingleObject(modifyOnly, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SetLastError(0);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_FAILED) << "although the first handle is signalled";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SetLastError(0);
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(2, both, 0, QS_ALLINPUT, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SetLastError(0);
  EXPECT_EQ(MsgWaitForMultipleObjects(2, both, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(modifyOnly);

  HANDLE waitOnly = open(SYNCHRONIZE, true);
  ASSERT_NE(waitOnly, nullptr) << GetLastError();
  EXPECT_EQ(WaitForSingleObject(waitOnly, 0), WAIT_OBJECT_0);
  CloseHandle(waitOnly);
}

TEST_F(NamedEventAccess, GenericRightsMapToTheEventRights) {
  HANDLE write = open(GENERIC_WRITE, true);
  ASSERT_NE(write, nullptr) << GetLastError();
  EXPECT_TRUE(SetEvent(write));
  SetLastError(0);
  EXPECT_EQ(WaitForSingleObject(write, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(write);

  HANDLE execute = open(GENERIC_EXECUTE, true);
  ASSERT_NE(execute, nullptr) << GetLastError();
  EXPECT_EQ(WaitForSingleObject(execute, 0), WAIT_OBJECT_0);
  SetLastError(0);
  EXPECT_FALSE(ResetEvent(execute));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(execute);
}

}  // namespace
