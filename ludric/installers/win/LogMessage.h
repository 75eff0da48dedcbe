#pragma once

#include <windows.h>
#include <msi.h>

#include <cstddef>
#include <cstdio>

// Longest line that reaches the log; longer lines keep their first 254 characters.
constexpr size_t kMaxLogLine = 254;

#if defined(__MINGW32__) && !defined(__clang__)
#define PELVAR_PRINTF(f, a) __attribute__((format(__MINGW_PRINTF_FORMAT, f, a)))
#else
#define PELVAR_PRINTF(f, a) __attribute__((format(printf, f, a)))
#endif

// Formats one line and sends it as an INFO message to the installer log, or to
// the debugger output when `installHandle` is 0. A line that cannot be
// delivered is lost; nothing is reported.
void logMessage(MSIHANDLE installHandle, const char* format, ...) PELVAR_PRINTF(2, 3);
