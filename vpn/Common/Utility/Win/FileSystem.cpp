#include <windows.h>

#include "vpn/Common/Utility/Win/FileSystem.h"

#include "vpn/Common/Utility/Win/PinnedFolder.h"
#include "vpn/Common/Utility/Win/SafePath.h"
#include "vpn/Common/Utility/Win/ScopedWin32.h"

#include <filesystem>
#include <system_error>

namespace Win32FileSystem {

namespace {

[[noreturn]] void fail(const char* what, const std::wstring& path, DWORD error) {
  throw std::filesystem::filesystem_error(what, std::filesystem::path(path),
                                          std::error_code(static_cast<int>(error), std::system_category()));
}

void requirePath(const char* what, const std::wstring& path) {
  if (path.empty()) fail(what, path, ERROR_INVALID_PARAMETER);
}

bool isAbsent(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME;
}

std::wstring withSeparator(const std::wstring& folder) {
  return IsPathSeparator(folder.back()) ? folder : folder + L"\\";
}

bool isLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool isFolder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool isDots(const wchar_t* name) { return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0; }

// Lists `folder` and calls `each` per entry but "." and "..".
void list(const char* what, const std::wstring& folder, const std::function<bool(const std::wstring&, DWORD)>& each) {
  std::wstring prefix = withSeparator(folder);
  WIN32_FIND_DATAW data;
  CFindHandle search(FindFirstFileW((prefix + L"*").c_str(), &data));
  if (!search) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return;  // a drive root lists no "." or ".."
    fail(what, folder, error);
  }
  for (;;) {
    if (!isDots(data.cFileName) && !each(prefix + data.cFileName, data.dwFileAttributes)) return;
    if (!FindNextFileW(search.get(), &data)) {
      DWORD error = GetLastError();
      if (error == ERROR_NO_MORE_FILES) return;
      fail(what, folder, error);
    }
  }
}


// A folder is held open while its entries go (see CPinnedFolder), and what
// its handle shows decides: one that became a link is removed as a link.
uintmax_t removeEntry(const std::wstring& path, DWORD attributes) {
  uintmax_t removed = 0;
  if (isFolder(attributes) && !isLink(attributes)) {
    CPinnedFolder folder;
    if (!folder.open(path)) fail("remove_all", path, GetLastError());
    attributes = folder.attributes();
    if (folder.isPlainFolder()) {
      list("remove_all", path, [&removed](const std::wstring& entry, DWORD entryAttributes) {
        removed += removeEntry(entry, entryAttributes);
        return true;
      });
    }
  }
  // A directory link goes with RemoveDirectoryW, which removes the link only.
  BOOL done = isFolder(attributes) ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
  if (!done) fail("remove_all", path, GetLastError());
  return removed + 1;
}

// Each folder is held open while it is walked; one that became a link since
// it was listed is shown to `visit` again as its handle sees it, never entered.
bool walkFolder(const std::wstring& folder, const std::function<bool(const std::wstring&, DWORD)>& visit) {
  CPinnedFolder pinned;
  if (!pinned.open(folder)) fail("recursive_directory_iterator", folder, GetLastError());
  if (!pinned.isPlainFolder()) return visit(folder, pinned.attributes());
  bool goOn = true;
  list("recursive_directory_iterator", folder, [&](const std::wstring& entry, DWORD attributes) {
    goOn = visit(entry, attributes);
    if (goOn && isFolder(attributes) && !isLink(attributes)) goOn = walkFolder(entry, visit);
    return goOn;
  });
  return goOn;
}

}  // namespace

bool exists(const std::wstring& path) {
  requirePath("exists", path);
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    if (isAbsent(error)) return false;
    fail("exists", path, error);
  }
  if (!isLink(attributes)) return true;
  // Opening goes through the link to its target.
  HANDLE opened = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (isAbsent(error)) return false;
    fail("exists", path, error);
  }
  CHandle target(opened);
  return true;
}

bool create_directories(const std::wstring& path, SECURITY_ATTRIBUTES* folderSecurity) {
  requirePath("create_directories", path);
  // The root ("C:\", "\\server\share\") is never created.
  size_t start = PathRootLength(path);
  // The named folder ends before any trailing separators.
  size_t named = path.size();
  while (named > start && IsPathSeparator(path[named - 1])) --named;
  bool created = false;
  size_t at = start;
  while (at < path.size()) {
    size_t end = at;
    while (end < path.size() && !IsPathSeparator(path[end])) ++end;
    if (end == at) {
      ++at;
      continue;
    }
    std::wstring part = path.substr(0, end);
    created = false;
    DWORD attributes = GetFileAttributesW(part.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      DWORD error = GetLastError();
      if (!isAbsent(error)) fail("create_directories", path, error);
      if (!CreateDirectoryW(part.c_str(), end == named ? folderSecurity : nullptr)) {
        error = GetLastError();
        bool raced = error == ERROR_ALREADY_EXISTS && isFolder(GetFileAttributesW(part.c_str()));
        if (!raced) fail("create_directories", path, error);
      } else {
        created = true;
      }
    } else if (!isFolder(attributes)) {
      fail("create_directories", path, end == named ? ERROR_ALREADY_EXISTS : ERROR_PATH_NOT_FOUND);
    }
    at = end + 1;
  }
  return created;
}

uintmax_t remove_all(const std::wstring& path) {
  requirePath("remove_all", path);
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    if (isAbsent(error)) return 0;
    fail("remove_all", path, error);
  }
  return removeEntry(path, attributes);
}

void walk(const std::wstring& folder, const std::function<bool(const std::wstring&, DWORD)>& visit) {
  requirePath("recursive_directory_iterator", folder);
  walkFolder(folder, visit);
}

}  // namespace Win32FileSystem
