#include <windows.h>

#include "vpn/Common/Utility/Win/NarrowText.h"

#include <climits>

std::string narrowText(const std::wstring& wide) {
  if (wide.empty()) return {};
  if (wide.size() > INT_MAX) return "(null)";
  int length = static_cast<int>(wide.size());
  // The size comes from the converter: one wide character can need several bytes.
  int size = WideCharToMultiByte(CP_THREAD_ACP, 0, wide.c_str(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return "(null)";
  std::string narrow(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(CP_THREAD_ACP, 0, wide.c_str(), length, &narrow[0], size, nullptr, nullptr) != size) {
    return "(null)";
  }
  return narrow;
}
