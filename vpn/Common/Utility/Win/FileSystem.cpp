#include <windows.h>

#include "vpn/Common/Utility/Win/FileSystem.h"

#include "vpn/Common/Utility/Win/FileSystemError.h"
#include "vpn/Common/Utility/Win/FolderHandles.h"
#include "vpn/Common/Utility/Win/SafePath.h"

namespace Win32FileSystem {

namespace {

uintmax_t removeEntry(CPinnedFolder& entry);

uintmax_t removeBelow(const CPinnedFolder& folder) {
  uintmax_t removed = 0;
  CFolderListing listing(folder.handle());
  std::wstring name;
  DWORD listed = 0;
  while (listing.next(name, listed)) {
    std::wstring path = PathBelow(folder.path(), name);
    CPinnedFolder entry;
    if (DWORD error = entry.openListed(folder, name, path, listed, DELETE)) throw CFileSystemError("remove_all", path, error);
    removed += removeEntry(entry);
  }
  if (listing.error()) throw CFileSystemError("remove_all", folder.path(), listing.error());
  return removed;
}

// A folder is emptied while it is held; what its handle shows decides, so a
// folder that became a link is removed as a link.
uintmax_t removeEntry(CPinnedFolder& entry) {
  uintmax_t removed = entry.isPlainFolder() ? removeBelow(entry) : 0;
  if (DWORD error = DeleteThroughHandle(entry.handle())) throw CFileSystemError("remove_all", entry.path(), error);
  // The entry goes with its last handle.
  entry.close();
  return removed + 1;
}

bool walkBelow(const CPinnedFolder& folder, const std::function<bool(const WalkedEntry&)>& visit) {
  CFolderListing listing(folder.handle());
  std::wstring name;
  DWORD listed = 0;
  while (listing.next(name, listed)) {
    WalkedEntry walked = {PathBelow(folder.path(), name), INVALID_FILE_ATTRIBUTES, 1, 0, listed};
    CPinnedFolder entry;
    walked.error = entry.openListed(folder, name, walked.path, listed, 0);
    if (!walked.error && !entry.isFolder() && !entry.isLink())
      walked.error = EntryLinkCount(entry.handle(), walked.links);
    if (!walked.error) walked.attributes = entry.attributes();
    if (!visit(walked)) return false;
    if (!walked.error && entry.isPlainFolder() && !walkBelow(entry, visit)) return false;
  }
  if (listing.error()) throw CFileSystemError("recursive_directory_iterator", folder.path(), listing.error());
  return true;
}

}  // namespace

std::string failureText(const char* what, const std::wstring& path, DWORD error) {
  return CFileSystemError(what, path, error).what();
}

uintmax_t remove_all(CPinnedFolder& folder) { return removeEntry(folder); }

void walk(const CPinnedFolder& folder, const std::function<bool(const WalkedEntry&)>& visit) {
  walkBelow(folder, visit);
}

}  // namespace Win32FileSystem
