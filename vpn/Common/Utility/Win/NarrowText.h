// Wide text in the thread's ANSI code page (CP_THREAD_ACP): the one code page
// of the narrow texts of the library's log lines, whether a path shown through
// "%s", a "%ls" argument or a system message text. A character the code page
// lacks becomes its default character, never a look-alike (a best fit would
// turn a full-width bracket into "["); a character beyond U+FFFF, a pair of
// units, is one character there too.
#pragma once

#include <string>

// The text shown for a text that cannot be converted, as the C runtime shows
// a null text; never a null pointer.
constexpr const char kUnconvertedText[] = "(null)";

// Converts `count` wide characters into `out`, at most `size` bytes; a size
// of 0 only counts them. Returns the bytes written or needed, or 0 with the
// converter's error as the last error.
int narrowInto(const wchar_t* wide, int count, char* out, int size);

// The two units of a UTF-16 surrogate pair.
inline bool isHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool isLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The wide text for "%s"; kUnconvertedText when it cannot be converted.
std::string narrowText(const std::wstring& wide);

// The same conversion for text that leaves the process: 0, or the
// converter's error with `narrow` empty.
int convertToNarrowText(const std::wstring& wide, std::string& narrow);
