#include <windows.h>

#include "vpn/Common/Utility/DeleteFile.h"

#include "logging/DebugLog.h"
#include "vpn/Common/Utility/Win/FolderHandles.h"
#include "vpn/Common/Utility/Win/NarrowText.h"
#include "vpn/Common/Utility/Win/SafePath.h"
#include "vpn/Common/Utility/Win/ScopedWin32.h"

#include <cwchar>

std::wstring RebootDeleteLeaf(const std::wstring& fileName) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t stamp[16];
  swprintf(stamp, sizeof stamp / sizeof stamp[0], L"%02u%02u%02u%02u%02u%04u", now.wHour, now.wMinute, now.wSecond,
           now.wDay, now.wMonth, now.wYear);
  return L"Orvalink_delete_after_reboot_" + std::wstring(stamp) + L"_" + fileName;
}

const CPinnedFolder* CRebootDeletes::temporary(DWORD& error) {
  if (!temporaryTried_) {
    temporaryTried_ = true;
    // The mark names the moved file by this path: one that the Win32 calls
    // read otherwise than the pins ("C:Temp", below the working folder of
    // drive C:) would mark another file.
    if (!IsSafeAbsolutePath(temporaryFolder_)) {
      temporaryError_ = ERROR_INVALID_NAME;
    } else if (temporaryPins_.pin(temporaryFolder_, kFolderAccess) != CPathPins::Reach::Named) {
      temporaryError_ = temporaryPins_.error() ? temporaryPins_.error() : ERROR_PATH_NOT_FOUND;
    } else if (!temporaryPins_.named().isPlainFolder()) {
      temporaryError_ = ERROR_PATH_NOT_FOUND;
    }
  }
  error = temporaryError_;
  return error ? nullptr : &temporaryPins_.named();
}

bool CRebootDeletes::temporaryHolds(const std::wstring& name) {
  DWORD error = 0;
  const CPinnedFolder* folder = temporary(error);
  if (!folder) return false;
  CHandle found;
  error = OpenEntryBelow(folder->handle(), name, kEntryAccess, kShareAll, false, *found.receive());
  // Something that cannot be opened is there all the same.
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

CRebootDeletes::Mark CRebootDeletes::mark(const char* function, const CPinnedFolder& folder,
                                          const std::wstring& path, DWORD& error) {
  // Folders in the tree being deleted lose their other entries to the delete.
  bool inTree = false;
  for (const CPinnedFolder* above = &folder; above; above = above->parent())
    if (above == tree_) inTree = true;
  CFolderSecurity marked;
  const CFolderSecurity* entry = marked.readBelow(folder.handle(), LastPathPart(path)) == 0 ? &marked : nullptr;
  for (const CPinnedFolder* above = &folder; above; entry = above->security(), above = above->parent()) {
    bool redirectable = above->couldBeReplaced(trusted_) || above->couldBecomeLink(trusted_, entry, inTree);
    if (above == tree_) inTree = false;
    if (!redirectable) continue;
    logDebugMessage(function, SOURCE_LOCATION, 'W',
                    "Leaving \"%s\" unmarked: a user could replace \"%s\" before the reboot", narrowText(path).c_str(),
                    narrowText(above->path()).c_str());
    return Mark::Refused;
  }
  if (MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return Mark::Marked;
  error = GetLastError();
  return Mark::Failed;
}

bool FileRenameDeleteOnReboot(CRebootDeletes& reboot, const CPinnedFolder& folder, HANDLE file, DWORD openError,
                              const std::wstring& path, bool moveFirst) {
  const char* const function = "FileRenameDeleteOnReboot";
  bool result = true;
  std::wstring toMark = path;
  const CPinnedFolder* markedIn = &folder;
  if (moveFirst) {
    std::wstring leaf = RebootDeleteLeaf(LastPathPart(path));
    std::wstring rebootName = PathBelow(reboot.temporaryFolder(), leaf);
    DWORD error = openError;
    const CPinnedFolder* temporary = file ? reboot.temporary(error) : nullptr;
    if (temporary) error = RenameThroughHandle(file, temporary->handle(), leaf, true);
    if (!error) {
      toMark = rebootName;
      markedIn = temporary;
    } else {
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "::MoveFileEx", static_cast<int>(error), nullptr,
                         "Unable to move %s to %s", narrowText(path).c_str(), narrowText(rebootName).c_str());
      result = false;
      // Whoever took the name there would otherwise decide that the file is
      // marked where it is.
      if (reboot.temporaryHolds(leaf)) {
        logDebugMessage(function, SOURCE_LOCATION, 'W', "Leaving \"%s\" unmarked: \"%s\" is taken",
                        narrowText(path).c_str(), narrowText(rebootName).c_str());
        return false;
      }
    }
  }
  DWORD markError = 0;
  switch (reboot.mark(function, *markedIn, toMark, markError)) {
    case CRebootDeletes::Mark::Marked:
      return result;
    case CRebootDeletes::Mark::Refused:
      return false;
    case CRebootDeletes::Mark::Failed:
      break;
  }
  logDebugReturnCode(function, SOURCE_LOCATION, 'E', "::MoveFileEx", static_cast<int>(markError), nullptr,
                     "Unable to mark file %s for deletion", narrowText(toMark).c_str());
  return false;
}
