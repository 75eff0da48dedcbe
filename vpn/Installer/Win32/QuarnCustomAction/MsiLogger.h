// The log sink of the actions: each finished line becomes one informational
// message in the installer log of one session.
#pragma once

#include <windows.h>
#include <msi.h>

#include "logging/ILogger.h"

class CMsiLogger : public ILogger {
 public:
  // The handle stays the installer's: the logger never closes it.
  explicit CMsiLogger(MSIHANDLE installHandle) : installHandle_(installHandle) {}

  // Writes `text` only; severity, name, id and level do not reach the log.
  // GLOBAL_ERROR_BAD_PARAMETER for a null text, GLOBAL_ERROR_NOT_INITIALIZED
  // for handle 0, the converter's error when the text cannot be read in the
  // thread's code page (nothing is written then), otherwise 0.
  int log(uint32_t severity, const char* text, const char* messageName, uint32_t messageId, int level) override;

 private:
  MSIHANDLE installHandle_;
};
