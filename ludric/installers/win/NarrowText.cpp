#include "NarrowText.h"

#include <windows.h>

#include <climits>
#include <cwchar>

int narrowInto(const wchar_t* wide, int count, char* out, int size) {
  // UTF-8 has every character, and refuses the flag.
  CPINFOEXW info{};
  bool utf8 = GetCPInfoExW(CP_THREAD_ACP, 0, &info) && info.CodePage == CP_UTF8;
  return WideCharToMultiByte(CP_THREAD_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide, count, out, size, nullptr,
                             nullptr);
}

std::string narrowText(const std::wstring& wide) {
  size_t length = std::wcslen(wide.c_str());
  if (length == 0 || length > INT_MAX) return kUnconvertedText;
  // The size comes from the converter: one wide character can need several bytes.
  int size = narrowInto(wide.c_str(), static_cast<int>(length), nullptr, 0);
  if (size <= 0) return kUnconvertedText;
  std::string narrow(static_cast<size_t>(size), '\0');
  if (narrowInto(wide.c_str(), static_cast<int>(length), narrow.data(), size) != size) return kUnconvertedText;
  return narrow;
}
