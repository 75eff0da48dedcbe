// The process-wide log sink that the logging core hands every finished line.
#pragma once

#include <cstdint>

class ILogger {
 public:
  // Writes one finished line; returns a status code. A sink must not log
  // through the core: the call in progress owns this thread's buffers.
  virtual int log(uint32_t severity, const char* text, const char* messageName, uint32_t messageId, int level) = 0;
  virtual ~ILogger() = default;
};
