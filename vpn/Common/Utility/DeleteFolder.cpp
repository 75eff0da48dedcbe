#include <windows.h>

#include "vpn/Common/Utility/DeleteFolder.h"

#include "logging/DebugLog.h"
#include "vpn/Common/Utility/DeleteFile.h"
#include "vpn/Common/Utility/Win/FolderHandles.h"
#include "vpn/Common/Utility/Win/NarrowText.h"
#include "vpn/Common/Utility/Win/SafePath.h"

namespace {

const char* const kFunction = "RecursiveDeleteDirectory";

// Entering a link would delete the files of the tree it points to; its own
// handle removes only the link.
bool removeLink(CPinnedFolder& link) {
  DWORD error = DeleteThroughHandle(link.handle());
  link.close();
  if (!error) {
    logDebugMessage(kFunction, SOURCE_LOCATION, 'I', "Removed reparse point \"%s\" without entering it",
                    narrowText(link.path()).c_str());
    return true;
  }
  logDebugReturnCode(kFunction, SOURCE_LOCATION, 'W', "NtSetInformationFile", static_cast<int>(error), nullptr,
                     "Unable to remove reparse point \"%s\"", narrowText(link.path()).c_str());
  return false;
}

class CTreeDelete {
 public:
  explicit CTreeDelete(const std::wstring& temporaryFolder) : reboot_(temporaryFolder) {}
  bool deleteFolder(CPinnedFolder& folder);
  bool deleteNamed(CPinnedFolder& named) {
    reboot_.deleting(&named);
    return named.isLink() ? removeLink(named) : deleteFolder(named);
  }

 private:
  void deleteEntry(const CPinnedFolder& folder, const std::wstring& name, DWORD listed);
  void deleteFile(const CPinnedFolder& folder, CPinnedFolder& file);
  void keepForReboot(const CPinnedFolder& folder, HANDLE file, DWORD openError, const std::wstring& path);

  CRebootDeletes reboot_;
};

void CTreeDelete::keepForReboot(const CPinnedFolder& folder, HANDLE file, DWORD openError, const std::wstring& path) {
  if (!FileRenameDeleteOnReboot(reboot_, folder, file, openError, path, !reboot_.temporaryFolder().empty()))
    logDebugMessage(kFunction, SOURCE_LOCATION, 'W', "Failed to mark file \"%s\" for delete after reboot",
                    narrowText(path).c_str());
}

// A file is deleted through its own handle. Its attributes belong to the
// file, not to this name of it: a read-only bit is cleared only where the
// file has no other name, and a file with other names is deleted without
// clearing it, or left.
void CTreeDelete::deleteFile(const CPinnedFolder& folder, CPinnedFolder& file) {
  DWORD links = 1;
  DWORD error = EntryLinkCount(file.handle(), links);
  bool readOnly = (file.attributes() & FILE_ATTRIBUTE_READONLY) != 0;
  if (!error && links > 1 && readOnly) {
    error = DeleteThroughHandle(file.handle(), true);
    if (!error) return file.close();
    logDebugReturnCode(kFunction, SOURCE_LOCATION, 'W', "NtSetInformationFile", static_cast<int>(error), nullptr,
                       "Leaving \"%s\": it is read-only and has other names, which share its attributes",
                       narrowText(file.path()).c_str());
    return;
  }
  if (!error && readOnly) {
    DWORD attributes = file.attributes() & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    SetEntryAttributes(file.handle(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL);
  }
  if (!error) error = DeleteThroughHandle(file.handle());
  if (!error) return file.close();
  keepForReboot(folder, file.handle(), 0, file.path());
}

// What the entry's own handle shows decides, not the listing: a folder that
// became a link is removed as one, and a file swapped in is deleted as a file.
// An entry listed as a plain file that is not read-only is opened as a file
// or a link to one, and deleted as it is: a link opened as itself goes
// without its target, so nothing more of it needs asking unless the
// deletion is refused.
void CTreeDelete::deleteEntry(const CPinnedFolder& folder, const std::wstring& name, DWORD listed) {
  std::wstring path = PathBelow(folder.path(), name);
  CPinnedFolder entry;
  const DWORD kPlainFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY;
  if (!(listed & kPlainFile) && entry.openListedFile(folder, name, path, listed, kEntryAccess | DELETE) == 0) {
    if (DeleteThroughHandle(entry.handle()) == 0) return entry.close();
    // What is at the name may have become read-only since the listing, or
    // another name of a read-only file outside, whose attribute must stay:
    // it is opened again and deleted as a read-only file is.
    DWORD now = 0;
    if (EntryAttributes(entry.handle(), now) || !(now & FILE_ATTRIBUTE_READONLY))
      return keepForReboot(folder, entry.handle(), 0, path);
    entry.close();
    listed |= FILE_ATTRIBUTE_READONLY;
  }
  DWORD extra = DELETE | (listed & FILE_ATTRIBUTE_READONLY ? FILE_WRITE_ATTRIBUTES : 0);
  DWORD error = entry.openListed(folder, name, path, listed, extra);
  if (error) {
    bool gone = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    if (listed & FILE_ATTRIBUTE_REPARSE_POINT) {
      logDebugReturnCode(kFunction, SOURCE_LOCATION, 'W', "NtCreateFile", static_cast<int>(error), nullptr,
                         "Unable to remove reparse point \"%s\"", narrowText(path).c_str());
    } else if (listed & FILE_ATTRIBUTE_DIRECTORY) {
      // A subfolder that stays makes this folder's removal fail.
      logDebugReturnCode(kFunction, SOURCE_LOCATION, 'I', "NtCreateFile", static_cast<int>(error), nullptr, nullptr);
    } else if (gone) {
      // Nothing is left to move or mark.
      logDebugMessage(kFunction, SOURCE_LOCATION, 'W', "Failed to mark file \"%s\" for delete after reboot",
                      narrowText(path).c_str());
    } else {
      keepForReboot(folder, nullptr, error, path);
    }
    return;
  }
  if (entry.isLink()) {
    removeLink(entry);
  } else if (entry.isFolder()) {
    deleteFolder(entry);
  } else {
    deleteFile(folder, entry);
  }
}

// Empties the held folder, then removes it through its own handle: it is
// held from its listing to its removal, so that it cannot be swapped for a
// link meanwhile.
bool CTreeDelete::deleteFolder(CPinnedFolder& folder) {
  {
    CFolderListing listing(folder.handle());
    std::wstring name;
    DWORD listed = 0;
    while (listing.next(name, listed)) deleteEntry(folder, name, listed);
    if (listing.failedAtFirst()) {
      // A folder that cannot be listed is left as it is.
      logDebugReturnCode(kFunction, SOURCE_LOCATION, 'I', "FindFirstFile", static_cast<int>(listing.error()),
                         nullptr, nullptr);
      folder.close();
      return false;
    }
    if (listing.error())
      logDebugReturnCode(kFunction, SOURCE_LOCATION, 'E', "FindNextFile", static_cast<int>(listing.error()), nullptr,
                         nullptr);
  }
  // A folder held without DELETE, because someone else holds it without
  // sharing deletion, cannot go now.
  if ((folder.access() & DELETE) && DeleteThroughHandle(folder.handle()) == 0) {
    folder.close();
    return true;
  }
  folder.close();
  DWORD ignored = 0;
  reboot_.mark(kFunction, *folder.parent(), folder.path(), ignored);
  return false;
}

}  // namespace

bool RecursiveDeleteDirectory(CPathPins& pins, const std::wstring& temporaryFolder) {
  if (pins.reach() == CPathPins::Reach::NamedFailed) {
    logDebugReturnCode(kFunction, SOURCE_LOCATION, 'I', "NtCreateFile", static_cast<int>(pins.error()), nullptr,
                       nullptr);
    return false;
  }
  if (pins.reach() != CPathPins::Reach::Named) return false;
  CTreeDelete tree(temporaryFolder);
  return tree.deleteNamed(pins.named());
}

bool RecursiveDeleteDirectory(const std::wstring& folder, const std::wstring& temporaryFolder) {
  std::wstring path = folder.substr(0, folder.find(L'\0'));
  if (path.empty()) return false;
  CPathPins pins;
  pins.pin(path, kDeleteFolderAccess);
  return RecursiveDeleteDirectory(pins, temporaryFolder);
}
