// Length, copy and formatting that never write past the given size and
// always leave a terminated text.
#pragma once

#include <cstdarg>
#include <cstdint>

#if defined(__MINGW32__) && !defined(__clang__)
#define QUARN_PRINTF_FORMAT(formatIndex, firstArgument) __attribute__((format(gnu_printf, formatIndex, firstArgument)))
#else
#define QUARN_PRINTF_FORMAT(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))
#endif

// 0 for a null string or a max of 0; else the characters before the first
// zero, at most max.
uint32_t boundedStrLen(const char* text, uint32_t max);

// Copies at most size - 1 characters and a zero; returns the source's length
// capped at size (0 for a null source, the destination then untouched).
uint32_t boundedStrCopy(char* destination, const char* source, uint32_t size);

// Formats at most size - 1 characters and a zero (LogFormatter.h), cutting
// whole characters of the thread's ANSI code page. Returns the formatted
// length, or the size when the text was cut (size characters or more) or the
// formatter failed; a failed format leaves an empty text. A size of 0, a null
// buffer or a null format return the size and leave the buffer untouched.
int boundedVsnprintf(char* buffer, uint32_t size, const char* format, va_list args) QUARN_PRINTF_FORMAT(3, 0);
int boundedSnprintf(char* buffer, uint32_t size, const char* format, ...) QUARN_PRINTF_FORMAT(3, 4);
