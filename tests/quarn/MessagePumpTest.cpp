// The pumped wait: messages dispatched while waiting, WM_QUIT, the 0 ms rule,
// the tick count's wrap; and how fast waits wake (real clock).
#include "vpn/include/MessagePump.h"

#include "vpn/include/Event.h"
#include "vpn/include/EventList.h"

#include "logging/ErrorNames.h"

#include "LogLines.h"
#include "testctl.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <thread>

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

std::vector<UINT> dispatchedIds() {
  std::vector<UINT> out;
  for (const auto& entry : testctl::dispatchedMessages()) out.push_back(entry.msg.message);
  return out;
}

class PumpedWait : public testing::Test {
 protected:
  void SetUp() override {
    testctl::freezeClock(1700000000000);
    event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  void TearDown() override { CloseHandle(event_); }
  HANDLE event_;
};

}  // namespace

TEST_F(PumpedWait, ZeroMillisecondsTestsOnceWithoutBlocking) {
  ULONGLONG before = GetTickCount64();
  EXPECT_EQ(MessagePumpWait(&event_, 1, 0, false), WAIT_TIMEOUT);
  PostMessageW(nullptr, WM_USER + 1, 0, 0);
  PostMessageW(nullptr, WM_USER + 2, 0, 0);
  EXPECT_EQ(MessagePumpWait(&event_, 1, 0, false), WAIT_TIMEOUT);
  EXPECT_THAT(dispatchedIds(), ElementsAre(WM_USER + 1)) << "at most one message";
  SetEvent(event_);
  EXPECT_EQ(MessagePumpWait(&event_, 1, 0, false), WAIT_OBJECT_0) << "objects before input";
  EXPECT_EQ(GetTickCount64(), before);
}

TEST_F(PumpedWait, EveryQueuedMessageIsDispatchedAndTheWaitGoesOn) {
  for (UINT id : {WM_USER + 1, WM_USER + 2, WM_USER + 3}) PostMessageW(nullptr, id, id, 0);
  ULONGLONG before = GetTickCount64();
  std::vector<ULONGLONG> dispatchedAt;
  testctl::onDispatch([&](const MSG&) { dispatchedAt.push_back(GetTickCount64() - before); });
  EXPECT_EQ(MessagePumpWait(&event_, 1, 1000, false), WAIT_TIMEOUT);
  EXPECT_THAT(dispatchedIds(), ElementsAre(WM_USER + 1, WM_USER + 2, WM_USER + 3));
  ASSERT_EQ(dispatchedAt.size(), 3u);
  EXPECT_LT(dispatchedAt.back(), 100u);
  EXPECT_EQ(GetTickCount64() - before, 1000u) << "the wait still runs to its time-out";
  EXPECT_EQ(testctl::callCount("TranslateMessage"), 3u);
}

TEST_F(PumpedWait, QuitIsPostedBackAndEndsEachWaitAtOnce) {
  PostMessageW(nullptr, WM_QUIT, 7, 0);
  ULONGLONG before = GetTickCount64();
  EXPECT_EQ(MessagePumpWait(&event_, 1, 1000, false), WAIT_TIMEOUT);
  EXPECT_EQ(MessagePumpWait(&event_, 1, 1000, false), WAIT_TIMEOUT);
  EXPECT_EQ(GetTickCount64(), before);
  EXPECT_THAT(dispatchedIds(), IsEmpty());
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_EQ(testctl::queuedMessages(), 0u);
}

TEST_F(PumpedWait, RemainingTimeIsRightAcrossTheTickCountWrap) {
  testctl::offsetTickCount(0x100000000LL - (GetTickCount64() & 0xFFFFFFFF) - 256);
  ASSERT_EQ(GetTickCount(), 0xFFFFFF00u);
  PostMessageW(nullptr, WM_USER, 0, 0);
  // The message takes 600 ms to handle; the tick count wraps meanwhile.
  testctl::onDispatch([](const MSG&) { testctl::stepClock(600); });
  ULONGLONG before = GetTickCount64();
  EXPECT_EQ(MessagePumpWait(&event_, 1, 1000, false), WAIT_TIMEOUT);
  EXPECT_EQ(GetTickCount64() - before, 1000u);
  EXPECT_LT(GetTickCount(), 0x1000u);
}

TEST_F(PumpedWait, WithoutPumpingMessagesStayQueued) {
  PostMessageW(nullptr, WM_USER, 0, 0);
  EXPECT_EQ(MessagePumpWait(&event_, 1, 300, true), WAIT_TIMEOUT);
  EXPECT_EQ(testctl::callCount("WaitForMultipleObjects"), 1u);
  EXPECT_THAT(dispatchedIds(), IsEmpty());
  EXPECT_EQ(testctl::queuedMessages(), 1u);
}

// Of several handles, the one signalled ends the wait in either mode: the
// wait is for any of them, never for all.
TEST_F(PumpedWait, EitherModeEndsAtTheOneSignalledHandleOfSeveral) {
  HANDLE other = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE handles[] = {event_, other};
  SetEvent(other);
  for (bool noPump : {true, false}) {
    ULONGLONG before = GetTickCount64();
    EXPECT_EQ(MessagePumpWait(handles, 2, 1000, noPump), WAIT_OBJECT_0 + 1) << "noPump " << noPump;
    EXPECT_EQ(GetTickCount64(), before) << "noPump " << noPump;
  }
  CloseHandle(other);
}

TEST_F(PumpedWait, SleepIsPlainOrPumped) {
  PostMessageW(nullptr, WM_USER, 0, 0);
  MessagePumpSleep(200, true);
  EXPECT_THAT(testctl::sleeps(), ElementsAre(200u));
  EXPECT_THAT(dispatchedIds(), IsEmpty());
  ULONGLONG before = GetTickCount64();
  MessagePumpSleep(200, false);
  EXPECT_THAT(dispatchedIds(), ElementsAre(static_cast<UINT>(WM_USER)));
  EXPECT_EQ(GetTickCount64() - before, 200u);
}

// With the clock running: the waits block for real and must wake at once.
namespace {

using SteadyClock = std::chrono::steady_clock;

long long millisecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
}

void setFlag(void* flag, uint32_t) { static_cast<std::atomic<bool>*>(flag)->store(true); }

}  // namespace

TEST(WakeUp, EventSetByAnotherThreadEndsTheWaitAtOnce) {
  CEventList list;
  std::atomic<bool> ran{false};
  int result = -1;
  CCEvent event(&result, &list, 1, setFlag, &ran, 0);
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    event.signal();
  });
  auto start = SteadyClock::now();
  EXPECT_EQ(list.WaitOnEvents(), 0);
  long long took = millisecondsSince(start);
  setter.join();
  EXPECT_TRUE(ran);
  EXPECT_GE(took, 190);
  EXPECT_LT(took, 300);
}

TEST(WakeUp, OverlappedCompletionOnAnotherThreadEndsTheWaitAtOnce) {
  CEventList list;
  std::atomic<bool> ran{false};
  int result = -1;
  CCEvent event(&result, &list, 2, setFlag, &ran, 1);
  event.getOverlapped()->Internal = STATUS_PENDING;
  event.setOverlappedPending();
  std::thread completer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    testctl::completeOverlapped(event.getOverlapped(), 0, 26);
  });
  auto start = SteadyClock::now();
  EXPECT_EQ(list.WaitOnEvents(), 0);
  long long took = millisecondsSince(start);
  completer.join();
  EXPECT_TRUE(ran);
  EXPECT_LT(took, 300);
}

TEST(WakeUp, PostedMessageIsDispatchedAtOnceAndTheWaitKeepsItsEnd) {
  CEventList list;
  int result = -1;
  CCEvent event(&result, &list, 1, setFlag, nullptr, 0);
  DWORD waiter = GetCurrentThreadId();
  std::atomic<long long> postedAt{-1};
  std::atomic<long long> dispatchedAt{-1};
  auto start = SteadyClock::now();
  testctl::onDispatch([&](const MSG&) { dispatchedAt = millisecondsSince(start); });
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    postedAt = millisecondsSince(start);
    PostThreadMessageW(waiter, WM_USER, 0, 0);
  });
  EXPECT_EQ(list.WaitOnEvents(), EVENT_ERROR_WAIT_TIMEOUT);
  long long took = millisecondsSince(start);
  poster.join();
  ASSERT_GE(dispatchedAt, 0);
  EXPECT_LT(dispatchedAt - postedAt, 100);
  // The wait counts in whole tick-count milliseconds, so it may end up to one
  // millisecond before a second of this finer clock has passed.
  EXPECT_GE(took, 999) << "the remaining time, not a fresh second";
  EXPECT_LT(took, 1150);
}

TEST(WakeUp, AFullTimeOutLastsOneSecond) {
  CEventList list;
  int result = -1;
  CCEvent event(&result, &list, 2, setFlag, nullptr, 0);
  auto start = SteadyClock::now();
  EXPECT_EQ(list.WaitOnEvents(), EVENT_ERROR_WAIT_TIMEOUT);
  long long took = millisecondsSince(start);
  EXPECT_GE(took, 999) << "whole tick-count milliseconds";
  EXPECT_LT(took, 1150);
}
