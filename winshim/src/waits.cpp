// Events, handles and the waits on them (with and without the message queue).
// A wait that finds nothing ready blocks in poll(2) on its thread's eventfd
// for the remaining time; SetEvent, a posted message and a thread's exit write
// to the wake fds of waiting threads. With the clock frozen, a wait with a
// finite time-out returns at once and lets its time-out pass instead.
#include "waits.h"

#include "hostsocket.h"
#include "shim.h"
#include "testctl.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cwchar>
#include <map>
#include <vector>

namespace {

// Never destroyed: threads may still end after static destruction began.
std::mutex& lockObject() {
  static std::mutex* value = new std::mutex;
  return *value;
}

std::map<DWORD, std::unique_ptr<shim::ThreadQueue>>& queues() {
  static auto* value = new std::map<DWORD, std::unique_ptr<shim::ThreadQueue>>;
  return *value;
}

// A handle: the object it refers to and what it may do with it.
struct Granted {
  std::shared_ptr<shim::Waitable> object;
  DWORD access;
};

std::map<HANDLE, Granted>& objects() {
  static auto* value = new std::map<HANDLE, Granted>;
  return *value;
}

std::atomic<DWORD> nextThreadId{0x100};
thread_local DWORD threadId = 0;

// Removes the thread's queue when the thread ends.
struct QueueOwner {
  DWORD id = 0;
  ~QueueOwner() {
    if (!id) return;
    std::lock_guard<std::mutex> hold(lockObject());
    auto it = queues().find(id);
    if (it != queues().end()) {
      close(it->second->wakeFd);
      queues().erase(it);
    }
  }
};
thread_local QueueOwner queueOwner;

DWORD idOfThisThread() {
  if (!threadId) threadId = shim::newThreadId();
  return threadId;
}

void drain(int fd) {
  eventfd_t ignored;
  while (eventfd_read(fd, &ignored) == 0) {
  }
}

// A signalled object satisfies the wait; an auto-reset event is consumed by it.
void consume(shim::Waitable& object) {
  if (object.kind == shim::Waitable::Kind::Event && !object.manualReset) object.signalled = false;
}

DWORD fail(DWORD error) {
  SetLastError(error);
  return WAIT_FAILED;
}

struct WaitRequest {
  DWORD count;
  const HANDLE* handles;
  bool waitAll;
  DWORD milliseconds;
  bool withInput;       // a message wait
  bool anyQueuedInput;  // MWMO_INPUTAVAILABLE: seen but unremoved input counts too
};

DWORD wait(const WaitRequest& request) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  std::unique_lock<std::mutex> hold(lockObject());
  shim::ThreadQueue& me = shim::currentQueue();
  for (;;) {
    // Socket transfers complete by setting events: let them move first.
    hold.unlock();
    std::vector<shim::host::Watch> sockets = shim::progressSockets(request.milliseconds != 0);
    hold.lock();
    drain(me.wakeFd);
    std::vector<std::shared_ptr<shim::Waitable>> watched;
    for (DWORD i = 0; i < request.count; ++i) {
      auto it = objects().find(request.handles[i]);
      if (it == objects().end()) return fail(ERROR_INVALID_HANDLE);
      if (!(it->second.access & SYNCHRONIZE)) return fail(ERROR_ACCESS_DENIED);
      watched.push_back(it->second.object);
    }
    if (request.waitAll) {
      bool all = true;
      for (auto& object : watched) all = all && object->signalled;
      if (all) {
        for (auto& object : watched) consume(*object);
        return WAIT_OBJECT_0;
      }
    } else {
      for (DWORD i = 0; i < request.count; ++i) {
        if (watched[i]->signalled) {
          consume(*watched[i]);
          return WAIT_OBJECT_0 + i;
        }
      }
    }
    if (request.withInput && (request.anyQueuedInput ? !me.messages.empty() : me.newInput)) {
      me.newInput = false;
      return WAIT_OBJECT_0 + request.count;
    }
    if (request.milliseconds == 0) return WAIT_TIMEOUT;
    int timeout = -1;
    if (request.milliseconds != INFINITE) {
      if (shim::clockFrozen()) {
        hold.unlock();
        shim::passTime(request.milliseconds);
        return WAIT_TIMEOUT;
      }
      auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
      int64_t left = int64_t(request.milliseconds) * 1000 - elapsed;
      if (left <= 0) return WAIT_TIMEOUT;
      timeout = static_cast<int>((left + 999) / 1000);
    }
    me.waiting = true;
    hold.unlock();
    std::vector<pollfd> polls{{me.wakeFd, POLLIN, 0}};
    for (const shim::host::Watch& watch : sockets)
      polls.push_back({watch.fd, static_cast<short>((watch.read ? POLLIN : 0) | (watch.write ? POLLOUT : 0)), 0});
    poll(polls.data(), polls.size(), timeout);
    hold.lock();
    me.waiting = false;
  }
}

// Event operations that only change the state of an existing event.
BOOL setSignalled(HANDLE event, bool signalled, const char* function) {
  if (auto error = shim::fault(function)) {
    SetLastError(*error);
    return FALSE;
  }
  std::lock_guard<std::mutex> hold(lockObject());
  auto it = objects().find(event);
  if (it == objects().end() || it->second.object->kind != shim::Waitable::Kind::Event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!(it->second.access & EVENT_MODIFY_STATE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  it->second.object->signalled = signalled;
  if (signalled) shim::wakeWaiters();
  return TRUE;
}

}  // namespace

namespace shim {

std::mutex& waitableLock() { return lockObject(); }

ThreadQueue& currentQueue() {
  DWORD id = idOfThisThread();
  auto& slot = queues()[id];
  if (!slot) {
    slot = std::make_unique<ThreadQueue>();
    slot->id = id;
    slot->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    queueOwner.id = id;
  }
  return *slot;
}

ThreadQueue* queueOf(DWORD id) {
  auto it = queues().find(id);
  return it == queues().end() ? nullptr : it->second.get();
}

void wakeThread(ThreadQueue& queue) { eventfd_write(queue.wakeFd, 1); }

void wakeWaiters() {
  for (auto& entry : queues()) {
    if (entry.second->waiting) wakeThread(*entry.second);
  }
}

HANDLE addObject(std::shared_ptr<Waitable> object, DWORD access) {
  // Called under waitableLock; CloseHandle runs the erase without it.
  HANDLE handle = newHandle([](HANDLE closed) {
    std::lock_guard<std::mutex> hold(lockObject());
    objects().erase(closed);
  });
  objects()[handle] = Granted{std::move(object), access};
  return handle;
}

std::shared_ptr<Waitable> objectOf(HANDLE handle) {
  auto it = objects().find(handle);
  return it == objects().end() ? nullptr : it->second.object;
}

void signalObject(HANDLE event) {
  std::lock_guard<std::mutex> hold(lockObject());
  if (auto object = objectOf(event)) {
    object->signalled = true;
    wakeWaiters();
  }
}

void resetObject(HANDLE event) {
  std::lock_guard<std::mutex> hold(lockObject());
  if (auto object = objectOf(event)) object->signalled = false;
}

DWORD currentThreadId() { return idOfThisThread(); }

DWORD newThreadId() { return nextThreadId.fetch_add(4); }

void adoptThreadId(DWORD id) { threadId = id; }

void resetWaits() {
  resetMessageQueues();
  std::lock_guard<std::mutex> hold(lockObject());
  objects().clear();
  for (auto& entry : queues()) {
    entry.second->messages.clear();
    entry.second->newInput = false;
  }
}

}  // namespace shim

// No process inherits a handle here, so bInheritHandle changes nothing.
extern "C" HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                                      LPCWSTR name) {
  if (auto error = shim::fault("CreateEventW")) {
    SetLastError(*error);
    return nullptr;
  }
  if (attributes && attributes->lpSecurityDescriptor) {
    shim::unmodelled("CreateEventW", "lpSecurityDescriptor", reinterpret_cast<uintptr_t>(attributes->lpSecurityDescriptor));
  }
  // Only names of the session's own directory are modelled, not the
  // "Global\", "Local\" or private-namespace forms.
  if (name && std::wcschr(name, L'\\')) shim::unmodelled("CreateEventW", "lpName", reinterpret_cast<uintptr_t>(name));
  std::lock_guard<std::mutex> hold(lockObject());
  bool existed = false;
  std::shared_ptr<shim::Waitable> event;
  if (name) {
    event = shim::namedEvent(name, manualReset != FALSE, initialState != FALSE, existed);
  } else {
    event = std::make_shared<shim::Waitable>();
    event->manualReset = manualReset != FALSE;
    event->signalled = initialState != FALSE;
  }
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return shim::addObject(std::move(event), EVENT_ALL_ACCESS);
}

extern "C" BOOL WINAPI SetEvent(HANDLE event) { return setSignalled(event, true, "SetEvent"); }

extern "C" BOOL WINAPI ResetEvent(HANDLE event) { return setSignalled(event, false, "ResetEvent"); }

extern "C" DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  if (auto error = shim::fault("WaitForSingleObject")) return fail(*error);
  return wait({1, &handle, false, milliseconds, false, false});
}

extern "C" DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (auto error = shim::fault("WaitForMultipleObjects")) return fail(*error);
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) return fail(ERROR_INVALID_PARAMETER);
  return wait({count, handles, waitAll != FALSE, milliseconds, false, false});
}

extern "C" DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds,
                                                    DWORD wakeMask, DWORD flags) {
  if (auto error = shim::fault("MsgWaitForMultipleObjectsEx")) return fail(*error);
  // Waiting for all objects and the input at once, and alertable waits
  // (nothing here queues an APC), are not modelled.
  shim::requireOnly("MsgWaitForMultipleObjectsEx", "dwFlags", flags, MWMO_INPUTAVAILABLE);
  shim::requireOnly("MsgWaitForMultipleObjectsEx", "dwWakeMask", wakeMask, QS_ALLINPUT);
  // One slot of the 64 is the queue's.
  if (count > MAXIMUM_WAIT_OBJECTS - 1 || (count && !handles)) return fail(ERROR_INVALID_PARAMETER);
  // Only posted messages are modelled: there are no windows, input devices,
  // timers or sent messages whose input the other bits would wait for.
  bool withInput = (wakeMask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) != 0;
  return wait({count, handles, false, milliseconds, withInput, (flags & MWMO_INPUTAVAILABLE) != 0});
}

extern "C" DWORD WINAPI MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                                  DWORD wakeMask) {
  if (auto error = shim::fault("MsgWaitForMultipleObjects")) return fail(*error);
  if (waitAll) shim::unmodelled("MsgWaitForMultipleObjects", "fWaitAll", static_cast<unsigned>(waitAll));
  return MsgWaitForMultipleObjectsEx(count, handles, milliseconds, wakeMask, 0);
}

namespace testctl {

void completeOverlapped(OVERLAPPED* overlapped, DWORD status, DWORD bytes) {
  overlapped->Internal = status;
  overlapped->InternalHigh = bytes;
  // Not through SetEvent: a fault armed for the code under test stays armed.
  std::lock_guard<std::mutex> hold(lockObject());
  if (auto event = shim::objectOf(overlapped->hEvent)) {
    event->signalled = true;
    shim::wakeWaiters();
  }
}

unsigned liveEvents() {
  std::lock_guard<std::mutex> hold(lockObject());
  unsigned count = 0;
  for (auto& entry : objects()) count += entry.second.object->kind == shim::Waitable::Kind::Event;
  return count;
}

bool isSignalled(HANDLE handle) {
  std::lock_guard<std::mutex> hold(lockObject());
  auto object = shim::objectOf(handle);
  return object && object->signalled;
}

}  // namespace testctl
