#include <windows.h>

#include "logging/DebugLog.h"

#include "logging/LoggingState.h"
#include "logging/MessageCatalog.h"
#include "logging/ReturnCodeDescription.h"

namespace {

thread_local char tMessageText[kLogTextSize];
thread_local char tExtraText[kLogTextSize];
thread_local char tLine[kLogLineSize];

}  // namespace

void formatLogText(const char* format, va_list args, char* out) {
  if (!out) return;
  out[0] = '\0';
  if (format) boundedVsnprintf(out, kLogTextSize, format, args);
}

int logCatalogMessageV(uint32_t messageId, int level, va_list args) {
  const LogMessageRecord* record = lookupMessage(messageId);
  // The catalog's formats are constant data of this library.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int length = boundedVsnprintf(tLine, kLogLineSize, record->format, args);
#pragma GCC diagnostic pop
  ILogger* sink = loggingState().sink.load();
  if (!sink) return length;
  return sink->log(record->severity, tLine, record->name, messageId, level);
}

int logCatalogMessage(uint32_t messageId, int level, ...) {
  va_list args;
  va_start(args, level);
  int result = logCatalogMessageV(messageId, level, args);
  va_end(args);
  return result;
}

int logDebugMessage(const char* function, const char* file, int line, int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  formatLogText(format, args, tMessageText);
  va_end(args);
  return logCatalogMessage(MID_DEBUG_MESSAGE, level, function, file, line, tMessageText);
}

int logDebugReturnCode(const char* function, const char* file, int line, int level, const char* invokedFunction,
                       int code, const char* description, const char* format, ...) {
  tExtraText[0] = '\0';
  if (format) {
    va_list args;
    va_start(args, format);
    boundedVsnprintf(tExtraText, kLogTextSize, format, args);
    va_end(args);
  }
  const char* extra = tExtraText;
  int shownCode = code;
  if (!description) description = describeReturnCode(code, format != nullptr, extra, shownCode);
  return logCatalogMessage(MID_DEBUG_RETURN_CODE, level, function, file, line, invokedFunction, shownCode,
                           static_cast<unsigned>(shownCode), description, extra);
}
