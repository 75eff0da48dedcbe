#include <windows.h>

#include "vpn/Common/Utility/Win/NarrowText.h"

#include <climits>

std::string narrowText(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  if (wide.size() > static_cast<size_t>(INT_MAX)) return "(null)";
  int wideCount = static_cast<int>(wide.size());
  int size = WideCharToMultiByte(CP_THREAD_ACP, 0, wide.data(), wideCount, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return "(null)";
  std::string narrow(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(CP_THREAD_ACP, 0, wide.data(), wideCount, &narrow[0], size, nullptr, nullptr) != size)
    return "(null)";
  return narrow;
}
