// A worker: IRunnable::Run executed on a thread of its own inside a COM
// initialisation. This library starts no thread: whoever starts one creates
// a system thread running runThread or runThreadThenDestroy with the object
// as argument and records it through recordStarted. Destroying the object
// while its thread still runs terminates that thread (logged as unexpected).
#pragma once

#include <windows.h>

#include "vpn/Common/Utility/Win/ScopedHandle.h"

#include <cstdint>

class IRunnable {
 public:
  // Returns a status code.
  virtual int Run() = 0;
  virtual ~IRunnable() = default;
};

class CThread : public IRunnable {
 public:
  CThread() = default;
  int Run() override { return 0; }
  ~CThread() override;
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;
  // For workers that can be asked to stop; the default has nothing to stop.
  virtual int Stop() { return 0; }
  // Called by runThreadThenDestroy once the run is over.
  virtual void Destroy();

  // Run on the calling thread inside CoInitializeEx/CoUninitialize.
  int invokeRun();
  // Stops (as a last resort) and releases the thread of the object; never
  // stops the calling thread.
  void StaticKill();

  bool isStarted() const { return started_; }
  bool isFinished() const { return finished_; }
  DWORD getThreadId() const { return threadId_; }
  HANDLE getThreadHandle() const { return handle_.get(); }

 protected:
  // The object takes ownership of `thread`.
  void recordStarted(HANDLE thread, DWORD threadId);
  // The thread is known to have ended: no termination check is needed.
  void recordFinished() { finished_ = true; }

 private:
  friend DWORD WINAPI runThreadThenDestroy(LPVOID thread);

  bool started_ = false;
  bool finished_ = false;
  DWORD threadId_ = 0;
  CScopedHandle handle_;
};

// Thread start routines; the argument is the CThread, the exit code the
// result of CThread::invokeRun.
DWORD WINAPI runThread(LPVOID thread);
DWORD WINAPI runThreadThenDestroy(LPVOID thread);
