// Threads over std::thread. The thread's handle is signalled when its start
// routine returns. A host thread cannot be stopped from outside, so
// TerminateThread records the call, fixes the exit code, signals the handle
// and leaves the thread to end by itself.
#include "waits.h"

#include "shim.h"
#include "testctl.h"

#include <condition_variable>
#include <map>
#include <thread>
#include <vector>

namespace {

std::vector<HANDLE> terminated;  // under waitableLock
// Exit codes of the threads whose routine has returned, by thread id; kept
// after their handles are closed. Under waitableLock.
std::map<DWORD, DWORD> endedThreads;
std::condition_variable threadEnded;

// The thread behind a handle, or null with error 6; called under waitableLock.
std::shared_ptr<shim::Waitable> threadOf(HANDLE handle) {
  auto object = shim::objectOf(handle);
  if (object && object->kind == shim::Waitable::Kind::Thread) return object;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

}  // namespace

// A host thread has a stack of its own size, which the stack-size arguments
// cannot change; a suspended start (there is no ResumeThread) and thread
// security are not modelled.
extern "C" HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T, LPTHREAD_START_ROUTINE start,
                                      LPVOID parameter, DWORD creationFlags, LPDWORD threadId) {
  if (auto error = shim::fault("CreateThread")) {
    SetLastError(*error);
    return nullptr;
  }
  shim::requireOnly("CreateThread", "dwCreationFlags", creationFlags, STACK_SIZE_PARAM_IS_A_RESERVATION);
  if (attributes && attributes->lpSecurityDescriptor) {
    shim::unmodelled("CreateThread", "lpSecurityDescriptor", reinterpret_cast<uintptr_t>(attributes->lpSecurityDescriptor));
  }
  auto thread = std::make_shared<shim::Waitable>();
  thread->kind = shim::Waitable::Kind::Thread;
  DWORD id = shim::newThreadId();
  HANDLE handle;
  {
    std::lock_guard<std::mutex> hold(shim::waitableLock());
    handle = shim::addObject(thread);
  }
  if (threadId) *threadId = id;
  std::thread([thread, start, parameter, id] {
    shim::adoptThreadId(id);
    DWORD code = start(parameter);
    std::lock_guard<std::mutex> hold(shim::waitableLock());
    if (!thread->terminated) thread->exitCode = code;
    thread->signalled = true;
    endedThreads[id] = thread->exitCode;
    threadEnded.notify_all();
    shim::wakeWaiters();
  }).detach();
  return handle;
}

extern "C" DWORD WINAPI GetCurrentThreadId(void) { return shim::currentThreadId(); }

extern "C" BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  if (auto error = shim::fault("GetExitCodeThread")) {
    SetLastError(*error);
    return FALSE;
  }
  std::lock_guard<std::mutex> hold(shim::waitableLock());
  auto object = threadOf(thread);
  if (!object) return FALSE;
  // Windows writes the code through the pointer without a check of its own.
  if (!exitCode) shim::unmodelled("GetExitCodeThread", "lpExitCode", 0);
  *exitCode = object->exitCode;
  return TRUE;
}

extern "C" BOOL WINAPI TerminateThread(HANDLE thread, DWORD exitCode) {
  if (auto error = shim::fault("TerminateThread")) {
    SetLastError(*error);
    return FALSE;
  }
  std::lock_guard<std::mutex> hold(shim::waitableLock());
  auto object = threadOf(thread);
  if (!object) return FALSE;
  terminated.push_back(thread);
  if (!object->signalled) {
    object->exitCode = exitCode;
    object->terminated = true;
    object->signalled = true;
    shim::wakeWaiters();
  }
  return TRUE;
}

namespace shim {

void resetThreads() {
  std::lock_guard<std::mutex> hold(waitableLock());
  terminated.clear();
}

}  // namespace shim

namespace testctl {

std::vector<HANDLE> terminatedThreads() {
  std::lock_guard<std::mutex> hold(shim::waitableLock());
  return terminated;
}

DWORD waitForThreadEnd(DWORD threadId) {
  std::unique_lock<std::mutex> hold(shim::waitableLock());
  threadEnded.wait(hold, [threadId] { return endedThreads.count(threadId) != 0; });
  return endedThreads[threadId];
}

}  // namespace testctl
