#pragma once

#include <windows.h>

#include <functional>
#include <vector>

namespace testctl {

// Events, waits and message queues. A wait that finds nothing ready blocks
// for real while the clock runs; with the clock frozen (testctl/clock.h) a
// wait with a finite time-out returns at once and lets the time-out pass.
// An INFINITE wait always blocks. A handle can do only what it was granted:
// CreateEventW gives all access, OpenEventA/W what was asked for (named
// events of the session's directory end with their last handle). Calls are
// counted through callCount;
// faults can be armed for CreateEventW, SetEvent, ResetEvent, CloseHandle,
// WaitForSingleObject, WaitForMultipleObjects, MsgWaitForMultipleObjects(Ex),
// PostMessageW and PostThreadMessageW.

// Completes an overlapped operation as the system does: the status and the
// byte count into Internal and InternalHigh, then the event set.
void completeOverlapped(OVERLAPPED* overlapped, DWORD status, DWORD bytes);

// Events created and not yet closed.
unsigned liveEvents();
bool isSignalled(HANDLE handle);

// Thread messages handed to DispatchMessageW, in order.
struct DispatchedMessage {
  DWORD threadId;
  MSG msg;
};
std::vector<DispatchedMessage> dispatchedMessages();

// Runs `hook` for every dispatched message, on the dispatching thread (a test
// stands in for a window procedure with it). Cleared by reset.
void onDispatch(std::function<void(const MSG&)> hook);

// Messages left in the calling thread's queue.
size_t queuedMessages();

}  // namespace testctl
