// The formatter of the log lines: the C runtime's printf conversions, one at
// a time, except that the wide texts of "%ls" and "%lc" are converted here,
// with the narrow path texts' conversion (NarrowText.h). The runtime's own
// wide conversion in a DLL works in the "C" locale, which ends the text at
// its first character outside Latin-1.
#pragma once

#include <cstdarg>
#include <cstddef>

// vsnprintf with C99 results on every runtime: the length the whole text
// has, of which at most size - 1 bytes and a zero are written (size 0:
// nothing, and the buffer may be null); -1 for a format it cannot write (an unknown or positional
// conversion, "%n", a text longer than INT_MAX, a null format), which may
// leave part of the text behind. A wide text that cannot be converted shows as
// kUnconvertedText; a null text as "(null)".
int logVsnprintf(char* buffer, size_t size, const char* format, va_list args);
