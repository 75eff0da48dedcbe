// Registers a log sink for the process for the length of an action: the
// first scope installs its sink and opens the message tables of wininet and
// winhttp, later scopes only count, the last one deletes the sink.
#pragma once

#include "logging/ILogger.h"
#include "vpn/Common/Utility/ManualLock.h"

class CLoggerScope {
 public:
  // Takes ownership of `sink` (may be null). *result: 0, GLOBAL_ERROR_NOT_INITIALIZED
  // when a message module failed to load, or the code of createDefaultLogSink.
  CLoggerScope(int* result, ILogger* sink);
  ~CLoggerScope();
  CLoggerScope(const CLoggerScope&) = delete;
  CLoggerScope& operator=(const CLoggerScope&) = delete;
};

// This library has no default sink: installs nothing, GLOBAL_ERROR_NOT_IMPLEMENTED.
int createDefaultLogSink();

// LoggerLock, built on first use and so destroyed before the load-time globals.
CManualLock& getLoggerLock();
