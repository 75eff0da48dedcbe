#include "NarrowText.h"

#include <windows.h>

#include <climits>
#include <cwchar>

std::string narrowText(const std::wstring& wide) {
  size_t length = std::wcslen(wide.c_str());
  if (length == 0 || length > INT_MAX) return {};
  // The size comes from the converter: one wide character can need several bytes.
  int size = WideCharToMultiByte(CP_THREAD_ACP, 0, wide.c_str(), static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string narrow(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(CP_THREAD_ACP, 0, wide.c_str(), static_cast<int>(length), narrow.data(), size, nullptr,
                          nullptr) != size) {
    return {};
  }
  return narrow;
}
