#include <windows.h>
#include <objbase.h>

#include "vpn/Common/Utility/Win/Thread.h"

#include "logging/DebugLog.h"
#include "logging/ErrorNames.h"

namespace {

constexpr DWORD kTerminatedExitCode = 0x8000FFFF;

}  // namespace

CThread::~CThread() { StaticKill(); }

void CThread::Destroy() {
  logDebugMessage("CThread::Destroy", SOURCE_LOCATION, 'E', "IRunnable::Destroy not Implemented");
}

void CThread::recordStarted(HANDLE thread, DWORD threadId) {
  handle_.reset(thread);
  threadId_ = threadId;
  started_ = true;
  finished_ = false;
}

int CThread::invokeRun() {
  HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE);
  if (result == RPC_E_CHANGED_MODE) {
    // The thread already lives in a single-threaded apartment: join it.
    result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  }
  if (FAILED(result)) {
    logDebugReturnCode("CThread::invokeRun", SOURCE_LOCATION, 'E', "CoInitializeEx", static_cast<int>(result),
                       nullptr, nullptr);
    return THREAD_ERROR_COM_INIT_FAILED;
  }
  int code = Run();
  if (code != 0) {
    logDebugReturnCode("CThread::invokeRun", SOURCE_LOCATION, 'E', "IRunnable::Run", code, nullptr, nullptr);
  }
  // S_FALSE counts as an initialisation too.
  CoUninitialize();
  return code;
}

void CThread::StaticKill() {
  if (!started_) return;
  // On its own thread the object is disposing of itself: that thread runs
  // and must not be terminated.
  if (!finished_ && threadId_ != GetCurrentThreadId()) {
    DWORD exitCode = 0;
    if (!GetExitCodeThread(handle_.get(), &exitCode)) {
      logDebugReturnCode("CThread::StaticKill", SOURCE_LOCATION, 'E', "::GetExitCodeThread",
                         static_cast<int>(GetLastError()), nullptr, nullptr);
      exitCode = 0;  // treated as not running
    }
    if (exitCode == STILL_ACTIVE) {
      if (TerminateThread(handle_.get(), kTerminatedExitCode)) {
        logDebugMessage("CThread::StaticKill", SOURCE_LOCATION, 'W',
                        "Terminated unexpectedly running thread, Reference: '%p', System ID: '%d'",
                        static_cast<void*>(this), static_cast<int>(threadId_));
      } else {
        logDebugReturnCode("CThread::StaticKill", SOURCE_LOCATION, 'E', "::TerminateThread",
                           static_cast<int>(GetLastError()), nullptr, nullptr);
      }
    }
  }
  handle_.reset();
  started_ = false;
  threadId_ = 0;
}

DWORD WINAPI runThread(LPVOID thread) { return static_cast<DWORD>(static_cast<CThread*>(thread)->invokeRun()); }

DWORD WINAPI runThreadThenDestroy(LPVOID thread) {
  CThread* worker = static_cast<CThread*>(thread);
  DWORD exitCode = static_cast<DWORD>(worker->invokeRun());
  // The run is over: a Destroy that deletes the worker has no thread to stop.
  worker->recordFinished();
  worker->Destroy();
  return exitCode;
}
