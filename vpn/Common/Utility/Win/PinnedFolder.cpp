#include <windows.h>

#include "vpn/Common/Utility/Win/PinnedFolder.h"

HANDLE OpenEntryItself(const std::wstring& path, DWORD access) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

DWORD AttributesOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information;
  return GetFileInformationByHandle(handle, &information) ? information.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

bool CPinnedFolder::open(const std::wstring& path, DWORD access) {
  return take(CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE | access,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr),
              path);
}

bool CPinnedFolder::openFile(const std::wstring& path, DWORD access) {
  return take(OpenEntryItself(path, FILE_READ_ATTRIBUTES | access), path);
}

bool CPinnedFolder::take(HANDLE opened, const std::wstring& path) {
  close();
  attributes_ = INVALID_FILE_ATTRIBUTES;
  if (opened == INVALID_HANDLE_VALUE) return false;
  *handle_.receive() = opened;
  DWORD attributes = AttributesOfHandle(opened);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    close();
    SetLastError(error);
    return false;
  }
  // The path names the entry held now. Where a handle does not show that its
  // entry is a link (Wine, for a Unix symbolic link), the path still does.
  DWORD byPath = GetFileAttributesW(path.c_str());
  if (byPath != INVALID_FILE_ATTRIBUTES) attributes |= byPath & FILE_ATTRIBUTE_REPARSE_POINT;
  attributes_ = attributes;
  return true;
}
