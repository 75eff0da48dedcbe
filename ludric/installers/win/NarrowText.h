// Wide text in the thread's ANSI code page (CP_THREAD_ACP): the one code page
// of the narrow texts of the library's log lines, whether a path shown through
// "%s" or a "%ls" argument. A character the code page lacks becomes its default
// character, never a look-alike (a best fit would turn a full-width bracket
// into "["); a character beyond U+FFFF, a pair of units, is one character there
// too.
#pragma once

#include <string>

// The text shown for a text that cannot be converted: nothing, never a null pointer.
constexpr const char kUnconvertedText[] = "";

// Converts `count` wide characters into `out`, at most `size` bytes; a size
// of 0 only counts them. Returns the bytes written or needed, or 0 with the
// converter's error as the last error.
int narrowInto(const wchar_t* wide, int count, char* out, int size);

// The two units of a UTF-16 surrogate pair.
inline bool isHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool isLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The wide text for "%s", up to its first zero; kUnconvertedText when it
// cannot be converted.
std::string narrowText(const std::wstring& wide);
