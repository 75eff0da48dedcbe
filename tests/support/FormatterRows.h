// Rows for the log-line formatter that each library carries (LogFormatter.h):
// the C runtime's conversions one at a time, and the wide texts converted by
// the formatter itself, in the thread's code page, by whole characters.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include "testctl.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace formatter {

// What a buffer holds before a row runs.
constexpr const char kUntouched[] = "(untouched)";

// The library's formatter behind a printf-like front.
using Format = int (*)(char* buffer, size_t size, const char* format, ...);

// That front for the library's va_list formatter.
template <int (*Formatter)(char*, size_t, const char*, va_list)>
int variadic(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = Formatter(buffer, size, format, args);
  va_end(args);
  return result;
}

using Call = std::function<int(Format, char*, size_t)>;

struct Row {
  const char* label;
  UINT codePage;  // the thread's
  Call call;
  std::string text;  // what the buffer holds afterwards
  int result;        // the whole length
};

// A row whose text is whole.
inline Row row(const char* label, UINT codePage, Call call, const std::string& text) {
  return {label, codePage, std::move(call), text, static_cast<int>(text.size())};
}

// `unconverted` is the library's text for a wide text it cannot convert.
inline std::vector<Row> rows(const std::string& unconverted) {
  static char pointer[32];
  std::snprintf(pointer, sizeof pointer, "%p", static_cast<void*>(pointer));
  return {
      row("integers", 1252, [](Format f, char* b, size_t n) { return f(b, n, "%d %i %u %x %X %o", -5, 7, 8u, 255u, 255u, 8u); },
          "-5 7 8 ff FF 10"),
      row("lengths", 1252,
          [](Format f, char* b, size_t n) {
            return f(b, n, "%hhd %hd %ld %lld %zu %td %jd %llx", 300, 70000, -1L, -2LL, size_t{3}, ptrdiff_t{-4},
                     intmax_t{5}, 0x1234567890ULL);
          },
          "44 4464 -1 -2 3 -4 5 1234567890"),
      row("flags, width and precision", 1252,
          [](Format f, char* b, size_t n) { return f(b, n, "[%-4d|%04d|%+d|% d|%#x|%.8X|%5.2s]", 7, 7, 7, 7, 255, 255u, "abc"); },
          "[7   |0007|+7| 7|0xff|000000FF|   ab]"),
      row("widths and precisions from the arguments", 1252,
          [](Format f, char* b, size_t n) { return f(b, n, "[%*d|%*d|%.*s|%.*s]", 4, 7, -4, 7, 2, "abc", -1, "abc"); },
          "[   7|7   |ab|abc]"),
      row("percent sign", 1252, [](Format f, char* b, size_t n) { return f(b, n, "100%% of %d", 3); }, "100% of 3"),
      row("pointer as the runtime writes it", 1252,
          [p = static_cast<void*>(pointer)](Format f, char* b, size_t n) { return f(b, n, "%p", p); }, pointer),
      row("floating point", 1252, [](Format f, char* b, size_t n) { return f(b, n, "%.2f %g %.1Lf", 3.14159, 0.5, 2.75L); },
          "3.14 0.5 2.8"),
      row("character", 1252, [](Format f, char* b, size_t n) { return f(b, n, "%c%3c", 'a', 'b'); }, "a  b"),
      row("null texts", 1252,
          [](Format f, char* b, size_t n) {
            return f(b, n, "%s %ls", static_cast<const char*>(nullptr), static_cast<const wchar_t*>(nullptr));
          },
          "(null) (null)"),
      row("wide text in 1252", 1252,
          [](Format f, char* b, size_t n) { return f(b, n, "%ls|%lc", L"caf\u00e9 \u4e2d \u0142", L'\u00e9'); },
          "caf\xE9 ? ?|\xE9"),
      row("wide text in 932", 932, [](Format f, char* b, size_t n) { return f(b, n, "%ls%lc", L"\u30C7\u30FC", L'\u30BF'); },
          "\x83\x66\x81\x5B\x83\x5E"),
      row("wide text in UTF-8", CP_UTF8, [](Format f, char* b, size_t n) { return f(b, n, "%ls", L"\u4e2d\u00e9"); },
          "\xE4\xB8\xAD\xC3\xA9"),
      row("a wide text's width counts its bytes", 932,
          [](Format f, char* b, size_t n) { return f(b, n, "[%6ls|%-6ls|%*ls]", L"\u30C7a", L"\u30C7a", -4, L"a"); },
          "[   \x83\x66" "a|\x83\x66" "a   |a   ]"),
      row("a wide text's precision keeps whole characters", 932,
          [](Format f, char* b, size_t n) {
            return f(b, n, "[%.3ls|%.4ls|%.1ls|%.0ls]", L"\u30C7\u30C7", L"\u30C7\u30C7", L"\u30C7", L"a");
          },
          "[\x83\x66|\x83\x66\x83\x66||]"),
      row("precision and width together", CP_UTF8, [](Format f, char* b, size_t n) { return f(b, n, "[%4.3ls]", L"\u00e9\u00e9"); },
          "[  \xC3\xA9]"),
      row("a precision reads no further than it needs", 1252,
          [](Format f, char* b, size_t n) {
            static const wchar_t unterminated[2] = {L'a', L'b'};
            return f(b, n, "%.2ls", unterminated);
          },
          "ab"),
      row("a long wide text", 1252,
          [](Format f, char* b, size_t n) { return f(b, n, "%ls", std::wstring(300, L'\u00e9').c_str()); },
          std::string(300, '\xE9')),
      row("a wide text that fails half way", 1252,
          [](Format f, char* b, size_t n) {
            // Converted 64 characters at a time: the second part fails.
            testctl::armFault("WideCharToMultiByte", 2, ERROR_NO_UNICODE_TRANSLATION);
            return f(b, n, "<%ls>%ls", std::wstring(100, L'x').c_str(), L"ab");
          },
          "<" + unconverted + ">ab"),
      row("a padded wide text that cannot be converted", 1252,
          [](Format f, char* b, size_t n) {
            testctl::armFault("WideCharToMultiByte", 1, ERROR_NO_UNICODE_TRANSLATION);
            return f(b, n, "<%8ls>", L"ab");
          },
          "<" + std::string(8 - unconverted.size(), ' ') + unconverted + ">"),
      {"the whole length of a cut text", 1252, [](Format f, char* b, size_t) { return f(b, 4, "%s%ls", "ab", L"cdef"); },
       "abc", 6},
      {"nothing but the length", 1252, [](Format f, char*, size_t) { return f(nullptr, 0, "%s%ls", "ab", L"cd"); },
       kUntouched, 4},
  };
}

// Formats the formatter refuses; each may leave part of its text behind.
inline std::vector<std::pair<const char*, std::function<int(Format, char*, size_t)>>> refusals() {
  return {
      {"a count written back",
       [](Format f, char* b, size_t n) {
         static int count = -7;
         int result = f(b, n, "ab%n", &count);
         return count == -7 ? result : 0;
       }},
      {"an argument by position", [](Format f, char* b, size_t n) { return f(b, n, "%1$s", "a"); }},
      {"an unknown conversion", [](Format f, char* b, size_t n) { return f(b, n, std::string("a%y").c_str()); }},
      {"a format that ends in a percent sign", [](Format f, char* b, size_t n) { return f(b, n, std::string("a%").c_str()); }},
      {"a length a text does not take", [](Format f, char* b, size_t n) { return f(b, n, std::string("%hs").c_str(), "a"); }},
      {"a null format", [](Format f, char* b, size_t n) { return f(b, n, nullptr); }},
  };
}

// Runs every row through the library's formatter.
inline void expectRows(Format format, const std::string& unconverted) {
  for (const Row& row : rows(unconverted)) {
    SCOPED_TRACE(row.label);
    testctl::reset();
    testctl::setAnsiCodePage(row.codePage);
    char buffer[400];
    std::strcpy(buffer, kUntouched);
    EXPECT_EQ(row.call(format, buffer, sizeof buffer), row.result);
    EXPECT_EQ(std::string(buffer), row.text);
  }
}

inline void expectRefusals(Format format) {
  for (const auto& [label, call] : refusals()) {
    SCOPED_TRACE(label);
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(call(format, buffer, sizeof buffer), -1);
    EXPECT_NE(std::memchr(buffer, '\0', sizeof buffer), nullptr) << "still terminated";
  }
}

}  // namespace formatter
