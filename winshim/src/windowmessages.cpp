// Posted messages: one FIFO queue per thread. There are no windows: a message
// to the thread itself (no window) is the only kind, and dispatching one
// records it for the tests.
#include "waits.h"

#include "shim.h"
#include "testctl.h"

#include <functional>
#include <vector>

namespace {

std::vector<testctl::DispatchedMessage> dispatched;          // under waitableLock
std::function<void(const MSG&)> dispatchHook;                 // under waitableLock

bool inFilter(const MSG& msg, UINT filterMin, UINT filterMax) {
  if (filterMin == 0 && filterMax == 0) return true;
  return msg.message >= filterMin && msg.message <= filterMax;
}

BOOL post(shim::ThreadQueue& queue, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG msg{};
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = GetTickCount();
  queue.messages.push_back(msg);
  queue.newInput = true;
  shim::wakeThread(queue);
  return TRUE;
}

}  // namespace

// PM_NOYIELD changes nothing for a thread without windows; the PM_QS_*
// filters by kind of input are not modelled.
extern "C" BOOL WINAPI PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
  shim::fault("PeekMessageW");
  shim::requireOnly("PeekMessageW", "wRemoveMsg", removeFlags, PM_REMOVE | PM_NOYIELD);
  // What the calls do without a message to fill or read is not documented.
  if (!msg) shim::unmodelled("PeekMessageW", "lpMsg", 0);
  std::lock_guard<std::mutex> hold(shim::waitableLock());
  shim::ThreadQueue& me = shim::currentQueue();
  // Looking at the queue makes what is in it old input for the message waits.
  me.newInput = false;
  // Every message here is the thread's own, which (HWND)-1 asks for; there is
  // no window to ask about.
  if (window && window != reinterpret_cast<HWND>(-1)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  for (auto it = me.messages.begin(); it != me.messages.end(); ++it) {
    if (!inFilter(*it, filterMin, filterMax)) continue;
    *msg = *it;
    if (removeFlags & PM_REMOVE) me.messages.erase(it);
    return TRUE;
  }
  return FALSE;
}

extern "C" BOOL WINAPI PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  if (auto error = shim::fault("PostThreadMessageW")) {
    SetLastError(*error);
    return FALSE;
  }
  std::lock_guard<std::mutex> hold(shim::waitableLock());
  shim::ThreadQueue* queue = shim::queueOf(threadId);
  if (!queue) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return post(*queue, message, wParam, lParam);
}

extern "C" BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (auto error = shim::fault("PostMessageW")) {
    SetLastError(*error);
    return FALSE;
  }
  if (window == HWND_BROADCAST) shim::unmodelled("PostMessageW", "hWnd", reinterpret_cast<uintptr_t>(window));
  if (window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> hold(shim::waitableLock());
  return post(shim::currentQueue(), message, wParam, lParam);
}

extern "C" BOOL WINAPI TranslateMessage(const MSG* msg) {
  shim::fault("TranslateMessage");
  if (!msg) shim::unmodelled("TranslateMessage", "lpMsg", 0);
  return FALSE;  // only key messages translate, and there are none
}

extern "C" LRESULT WINAPI DispatchMessageW(const MSG* msg) {
  shim::fault("DispatchMessageW");
  if (!msg) shim::unmodelled("DispatchMessageW", "lpMsg", 0);
  std::function<void(const MSG&)> hook;
  {
    std::lock_guard<std::mutex> hold(shim::waitableLock());
    dispatched.push_back({GetCurrentThreadId(), *msg});
    hook = dispatchHook;
  }
  if (hook) hook(*msg);
  return 0;
}

namespace shim {

void resetMessageQueues() {
  std::lock_guard<std::mutex> hold(waitableLock());
  dispatched.clear();
  dispatchHook = nullptr;
}

}  // namespace shim

namespace testctl {

std::vector<DispatchedMessage> dispatchedMessages() {
  std::lock_guard<std::mutex> hold(shim::waitableLock());
  return dispatched;
}

void onDispatch(std::function<void(const MSG&)> hook) {
  std::lock_guard<std::mutex> hold(shim::waitableLock());
  dispatchHook = std::move(hook);
}

size_t queuedMessages() {
  std::lock_guard<std::mutex> hold(shim::waitableLock());
  return shim::currentQueue().messages.size();
}

}  // namespace testctl
