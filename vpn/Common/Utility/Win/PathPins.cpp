#include <windows.h>

#include "vpn/Common/Utility/Win/PathPins.h"

#include "vpn/Common/Utility/Win/SafePath.h"

bool CPathPins::pin(const std::wstring& path, std::wstring& link, DWORD& error) {
  size_t end = path.size();
  while (end > 0 && IsPathSeparator(path[end - 1])) --end;
  // The parts up to the last separator before the named folder.
  size_t last = path.find_last_of(L"\\/", end == 0 ? 0 : end - 1);
  if (last == std::wstring::npos) return true;
  for (size_t at = PathRootLength(path); at < last;) {
    size_t next = at;
    while (next < last && !IsPathSeparator(path[next])) ++next;
    if (next == at) {
      ++at;
      continue;
    }
    std::wstring folder = path.substr(0, next);
    auto pinned = std::make_unique<CPinnedFolder>();
    if (!pinned->open(folder)) {
      error = GetLastError();
      // Nothing further down exists yet: there is nothing more to hold.
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    if (pinned->isLink()) {
      link = folder;
      return false;
    }
    pins_.push_back(std::move(pinned));
    at = next + 1;
  }
  return true;
}
