// What the waits, window-message and thread areas share: kernel objects that
// can be signalled, each thread's message queue and the wake fd that a
// blocked wait of that thread sleeps on. Everything here sits under
// waitableLock().
#pragma once

#include <windows.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace shim {

struct Waitable {
  enum class Kind { Event, Thread } kind = Kind::Event;
  bool signalled = false;
  bool manualReset = true;
  DWORD exitCode = STILL_ACTIVE;  // threads
  bool terminated = false;        // threads: TerminateThread fixed the exit code
};

struct ThreadQueue {
  DWORD id = 0;
  int wakeFd = -1;  // eventfd: written to wake a blocked wait of this thread
  bool waiting = false;
  std::deque<MSG> messages;
  // Posted since the thread last looked at its queue (the new-input rule of
  // the message waits).
  bool newInput = false;
};

std::mutex& waitableLock();

// The calling thread's queue, made on first use.
ThreadQueue& currentQueue();
// Null when that thread has never used its queue (or has ended).
ThreadQueue* queueOf(DWORD threadId);

// Wakes a blocked wait of the thread; waiters re-check everything they watch.
void wakeThread(ThreadQueue& queue);
void wakeWaiters();

// A new handle that refers to `object` until it is closed, with the access
// it was granted (all of it for the object's creator).
constexpr DWORD kAllAccess = 0x001FFFFF;
HANDLE addObject(std::shared_ptr<Waitable> object, DWORD access = kAllAccess);
std::shared_ptr<Waitable> objectOf(HANDLE handle);

// A named event of the session: the one of that name, or a new one when
// there is none (`existed` says which). Called under waitableLock.
std::shared_ptr<Waitable> namedEvent(const std::wstring& name, bool manualReset, bool initialState, bool& existed);

// The message-queue part of a reset, run by the waits area's reset.
void resetMessageQueues();

// Set or reset an event as the system does for its own work (a completed
// transfer, a network event): no fault, no call count. Take waitableLock.
void signalObject(HANDLE event);
void resetObject(HANDLE event);

DWORD currentThreadId();
// Thread ids: a fresh one, the one adopted by a thread that CreateThread starts.
DWORD newThreadId();
void adoptThreadId(DWORD id);

}  // namespace shim
