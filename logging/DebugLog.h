// The log calls of the library. Each formats into the calling thread's own
// buffers, takes no lock and hands the finished line to the installed sink;
// the result is the sink's, or the line's length when none is installed.
//
//   logDebugMessage("CEventList::WaitOnEvents", SOURCE_LOCATION, 'I', "waiting for %u events", count);
//   logDebugReturnCode("CEventList::WaitOnEvents", SOURCE_LOCATION, 'E', "WaitForMultipleObjects",
//                      GetLastError(), nullptr, nullptr);
//
// Levels: 'E' error, 'W' warning, 'I' information.
#pragma once

#include "logging/BoundedString.h"
#include "logging/SourceLocation.h"

#include <cstdarg>
#include <cstdint>

constexpr uint32_t kLogTextSize = 8193;  // message and extra text: 8,192 characters and a zero
constexpr uint32_t kLogLineSize = 8705;  // finished line: 8,704 characters and a zero

// "Function: ...\nFile: ...\nLine: ...\n<text>"; a null format gives an empty text.
int logDebugMessage(const char* function, const char* file, int line, int level, const char* format, ...)
    QUARN_PRINTF_FORMAT(5, 6);

// A failed call: the invoked function, the code and its description, then the
// optional extra text. A null description is derived from the code.
int logDebugReturnCode(const char* function, const char* file, int line, int level, const char* invokedFunction,
                       int code, const char* description, const char* format, ...) QUARN_PRINTF_FORMAT(8, 9);

// Any catalog message with the arguments its format takes.
int logCatalogMessage(uint32_t messageId, int level, ...);
int logCatalogMessageV(uint32_t messageId, int level, va_list args);

// Empties `out` (kLogTextSize bytes), then formats into it when a format is given.
void formatLogText(const char* format, va_list args, char* out) QUARN_PRINTF_FORMAT(1, 0);
