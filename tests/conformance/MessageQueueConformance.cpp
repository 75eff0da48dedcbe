// Posted thread messages: FIFO order, the new-input rule of the message waits
// and MWMO_INPUTAVAILABLE, WM_QUIT posted back, a post from another thread.
#include "Conformance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Makes sure the thread has a queue, and that it is empty.
void emptyQueue() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

TEST(MessageQueueConformance, PostedMessagesComeOutInOrder) {
  emptyQueue();
  ASSERT_TRUE(PostMessageW(nullptr, WM_USER + 1, 1, 10));
  ASSERT_TRUE(PostMessageW(nullptr, WM_USER + 2, 2, 20));
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
  EXPECT_EQ(msg.hwnd, nullptr);
  EXPECT_EQ(msg.lParam, 10);
  EXPECT_EQ(DispatchMessageW(&msg), 0) << "a thread message has no window to go to";
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 2u);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

// (HWND)-1 asks for the thread's own messages; a handle that is no window has none.
TEST(MessageQueueConformance, APeekAtAWindowThatIsNoneFindsNothing) {
  emptyQueue();
  ASSERT_TRUE(PostMessageW(nullptr, WM_USER + 1, 1, 10));
  MSG msg;
  SetLastError(0);
  EXPECT_FALSE(PeekMessageW(&msg, reinterpret_cast<HWND>(0x1234), 0, 0, PM_NOREMOVE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  ASSERT_TRUE(PeekMessageW(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  SetLastError(0);
  EXPECT_FALSE(PostMessageW(reinterpret_cast<HWND>(0x1234), WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(MessageQueueConformance, WaitWakesOnlyForNewInputUnlessAskedForAnyInput) {
  emptyQueue();
  PostMessageW(nullptr, WM_USER + 1, 0, 0);
  PostMessageW(nullptr, WM_USER + 2, 0, 0);
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, 0), WAIT_OBJECT_0) << "new input";
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  // The second message was seen by the look at the queue: it is no longer new.
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0);
  PostMessageW(nullptr, WM_USER + 3, 0, 0);
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, 0), WAIT_OBJECT_0) << "a later post is new";
  emptyQueue();
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE),
            static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(MessageQueueConformance, QuitPostedBackIsTakenAgain) {
  emptyQueue();
  ASSERT_TRUE(PostMessageW(nullptr, WM_QUIT, 5, 0));
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  ASSERT_TRUE(PostMessageW(nullptr, WM_QUIT, msg.wParam, msg.lParam));
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 5u);
}

TEST(MessageQueueConformance, PostFromAnotherThreadWakesTheWait) {
  emptyQueue();
  DWORD waiter = GetCurrentThreadId();
  std::thread poster([waiter] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    PostThreadMessageW(waiter, WM_USER + 7, 0, 0);
  });
  auto start = std::chrono::steady_clock::now();
  DWORD result = MsgWaitForMultipleObjectsEx(0, nullptr, 10000, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  poster.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  EXPECT_LT(took.count(), 2000);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 7));
}

}  // namespace
