// Events and the waits on them: handle limits, the lowest signalled index,
// manual and automatic reset, closed handles, and objects before input.
#include "Conformance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

// Manual-reset events, closed when the set goes.
struct Events {
  explicit Events(size_t count) {
    for (size_t i = 0; i < count; ++i) handles.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  }
  ~Events() {
    for (HANDLE handle : handles) CloseHandle(handle);
  }
  std::vector<HANDLE> handles;
};

TEST(WaitsConformance, WaitForMultipleObjectsTakesOneTo64Handles) {
  Events events(65);
  SetLastError(0);
  EXPECT_EQ(WaitForMultipleObjects(0, events.handles.data(), FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  EXPECT_EQ(WaitForMultipleObjects(65, events.handles.data(), FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(WaitForMultipleObjects(64, events.handles.data(), FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(events.handles[63]);
  EXPECT_EQ(WaitForMultipleObjects(64, events.handles.data(), FALSE, 0), 63u);
}

TEST(WaitsConformance, MessageWaitTakesAtMost63Handles) {
  Events events(64);
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(63, events.handles.data(), 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE),
            static_cast<DWORD>(WAIT_TIMEOUT));
  SetLastError(0);
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(64, events.handles.data(), 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(WaitsConformance, LowestSignalledIndexWinsAndManualResetEventsStaySet) {
  Events events(6);
  SetEvent(events.handles[4]);
  SetEvent(events.handles[2]);
  EXPECT_EQ(WaitForMultipleObjects(6, events.handles.data(), FALSE, 0), 2u);
  EXPECT_EQ(WaitForMultipleObjects(6, events.handles.data(), FALSE, 0), 2u) << "a manual-reset event stays set";
  ASSERT_TRUE(ResetEvent(events.handles[2]));
  EXPECT_EQ(WaitForMultipleObjects(6, events.handles.data(), FALSE, 0), 4u);
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(6, events.handles.data(), 0, QS_ALLINPUT, 0), 4u);
}

TEST(WaitsConformance, AutoResetEventIsConsumedByTheWait) {
  HANDLE event = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(event);
}

TEST(WaitsConformance, ClosedHandleFailsWithInvalidHandle) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(event));
  SetLastError(0);
  EXPECT_EQ(WaitForMultipleObjects(1, &event, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0);
  EXPECT_FALSE(SetEvent(event));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(WaitsConformance, ObjectsAreCheckedBeforeInput) {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  Events events(2);
  PostMessageW(nullptr, WM_USER, 0, 0);
  SetEvent(events.handles[1]);
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(2, events.handles.data(), 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE), 1u);
  ResetEvent(events.handles[1]);
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(2, events.handles.data(), 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE), 2u)
      << "input is reported as the index after the handles";
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

TEST(WaitsConformance, TimeOutLastsAtLeastTheGivenTime) {
  Events events(1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(events.handles[0], 100), static_cast<DWORD>(WAIT_TIMEOUT));
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // Windows may end a wait up to one timer tick (about 16 ms) early.
  EXPECT_GE(took.count(), 100 - 16);
  EXPECT_LT(took.count(), 1000);
}

}  // namespace
