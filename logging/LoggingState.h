// The logging core's process-wide state. Scopes change it under LoggerLock;
// log calls read it without a lock, hence the atomics.
#pragma once

#include <windows.h>

#include "logging/ErrorNames.h"
#include "logging/ILogger.h"

#include <atomic>
#include <cstdint>

struct LoggingState {
  std::atomic<ILogger*> sink{nullptr};
  uint32_t useCount = 0;
  std::atomic<const ErrorNameRow*> errorNames{nullptr};
  std::atomic<uint32_t> errorNameRows{0};
  std::atomic<HMODULE> wininetMessages{nullptr};
  std::atomic<HMODULE> winhttpMessages{nullptr};
};

// Constant-initialised, so it exists before any load-time code runs and
// needs no destruction at unload.
LoggingState& loggingState();
