#include <windows.h>

#include "vpn/Common/Utility/Win/NarrowText.h"

#include <climits>
#include <string>
#include <utility>

namespace {

// The converter's own error; one that set none still fails.
int conversionError() {
  DWORD error = GetLastError();
  return static_cast<int>(error != ERROR_SUCCESS ? error : ERROR_NO_UNICODE_TRANSLATION);
}

}  // namespace

int narrowInto(const wchar_t* wide, int count, char* out, int size) {
  // UTF-8 has every character, and refuses the flag.
  CPINFOEXW info{};
  bool utf8 = GetCPInfoExW(CP_THREAD_ACP, 0, &info) && info.CodePage == CP_UTF8;
  if (utf8) return WideCharToMultiByte(CP_THREAD_ACP, 0, wide, count, out, size, nullptr, nullptr);
  // No ANSI code page but UTF-8 has a character beyond U+FFFF, and the
  // converter gives each unit of such a pair its own default character. The
  // pair is one character, so only its first unit goes in: alone it has no
  // mapping either.
  std::wstring single;
  bool paired = false;
  for (int i = 0; i < count; ++i) {
    if (i + 1 < count && isHighSurrogate(wide[i]) && isLowSurrogate(wide[i + 1])) {
      if (!paired) single.assign(wide, static_cast<size_t>(i));
      paired = true;
      single += wide[i++];
    } else if (paired) {
      single += wide[i];
    }
  }
  if (paired) {
    wide = single.c_str();
    count = static_cast<int>(single.size());
  }
  return WideCharToMultiByte(CP_THREAD_ACP, WC_NO_BEST_FIT_CHARS, wide, count, out, size, nullptr, nullptr);
}

int convertToNarrowText(const std::wstring& wide, std::string& narrow) {
  narrow.clear();
  if (wide.empty()) return 0;
  if (wide.size() > INT_MAX) return ERROR_INVALID_PARAMETER;
  int length = static_cast<int>(wide.size());
  // The size comes from the converter: one wide character can need several bytes.
  int size = narrowInto(wide.c_str(), length, nullptr, 0);
  if (size <= 0) return conversionError();
  std::string converted(static_cast<size_t>(size), '\0');
  if (narrowInto(wide.c_str(), length, &converted[0], size) != size) return conversionError();
  narrow = std::move(converted);
  return 0;
}

std::string narrowText(const std::wstring& wide) {
  std::string narrow;
  return convertToNarrowText(wide, narrow) == 0 ? narrow : kUnconvertedText;
}
