/*
 * Sets up and tears down the process-wide LoggingState as scopes come and go. A constructor counts
 * itself, publishes the error name table and installs its sink if there is none yet; the
 * destructor that brings the count to zero takes out the sink and both message modules. Both
 * change the state under LoggerLock, but deletion and unloading wait until the lock is released.
 */
#include <windows.h>

#include "logging/LoggerScope.h"

#include "logging/ErrorNames.h"
#include "logging/LibraryModule.h"
#include "logging/LoggingState.h"

#include <memory>

namespace {

// Mapped as data, the module offers its message table while none of its code runs.
HMODULE loadMessageModule(const wchar_t* name) { return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_AS_DATAFILE); }

// A wininet failure stops here: winhttp is not tried.
int loadMessageModules(LoggingState& state) {
  HMODULE wininet = loadMessageModule(L"wininet.dll");
  if (!wininet) return GLOBAL_ERROR_NOT_INITIALIZED;
  state.wininetMessages.store(wininet);
  HMODULE winhttp = loadMessageModule(L"winhttp.dll");
  if (!winhttp) return GLOBAL_ERROR_NOT_INITIALIZED;
  state.winhttpMessages.store(winhttp);
  return 0;
}

}  // namespace

CManualLock& getLoggerLock() {
  static CManualLock loggerLock;
  return loggerLock;
}

int createDefaultLogSink() { return GLOBAL_ERROR_NOT_IMPLEMENTED; }

CLoggerScope::CLoggerScope(int* result, ILogger* sink) {
  // A sink that is not installed is deleted after the lock is released.
  std::unique_ptr<ILogger> unused;
  int status = 0;
  {
    CScopedManualLock hold(getLoggerLock());
    LoggingState& state = loggingState();
    // Counted whatever the status turns out to be, so the destructor's decrement balances a scope
    // whose modules failed to load.
    ++state.useCount;
    state.errorNames.store(getErrorNameTable());
    state.errorNameRows.store(kErrorNameRowCount);
    if (state.sink.load()) {
      unused.reset(sink);
    } else if (!sink) {
      status = createDefaultLogSink();
      if (status == 0) status = loadMessageModules(state);
    } else {
      state.sink.store(sink);
      status = loadMessageModules(state);
    }
  }
  if (result) *result = status;
}

CLoggerScope::~CLoggerScope() {
  // Declared before the lock holder: deleted and freed after its release.
  LibraryModule wininet;
  LibraryModule winhttp;
  std::unique_ptr<ILogger> sink;
  CScopedManualLock hold(getLoggerLock());
  LoggingState& state = loggingState();
  if (state.useCount == 0) return;
  if (--state.useCount != 0) return;
  // Emptying the slot lets the next first scope install its own sink.
  sink.reset(state.sink.exchange(nullptr));
  wininet.reset(state.wininetMessages.exchange(nullptr));
  winhttp.reset(state.winhttpMessages.exchange(nullptr));
}
