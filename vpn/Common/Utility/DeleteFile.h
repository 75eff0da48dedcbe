// The fallback for a file that cannot be deleted now: moved into the
// temporary folder and marked for deletion at the next reboot, or marked
// where it is.
#pragma once

#include <windows.h>

#include "vpn/Common/Utility/Win/PathPins.h"
#include "vpn/Common/Utility/Win/TrustedAccounts.h"

#include <string>

// The reboot work of one delete: the temporary folder, held from the first
// move into it on, and the rule a path must meet to be marked.
class CRebootDeletes {
 public:
  explicit CRebootDeletes(const std::wstring& temporaryFolder) : temporaryFolder_(temporaryFolder) {}
  CRebootDeletes(const CRebootDeletes&) = delete;
  CRebootDeletes& operator=(const CRebootDeletes&) = delete;

  const std::wstring& temporaryFolder() const { return temporaryFolder_; }
  // The temporary folder, held; null when it cannot be reached as a plain
  // folder from the root down, with the error in `error`.
  const CPinnedFolder* temporary(DWORD& error);
  // Whether the temporary folder holds an entry named `name`.
  bool temporaryHolds(const std::wstring& name);

  enum class Mark { Marked, Refused, Failed };
  // Marks `path`, an entry of the held `folder`, for deletion at reboot
  // (MoveFileExW with MOVEFILE_DELAY_UNTIL_REBOOT; Failed, with its error in
  // `error`, when that fails).
  // The boot resolves the path again, and a junction in a part above the
  // entry is followed then, so a user who could take a folder on the path
  // away and make a link in its place could send the deletion elsewhere.
  // A user who may empty a folder on the path and write to it could also
  // make that folder a junction where it is. The mark is made only when no
  // folder from below the root down to `folder` could be replaced either
  // way (CPinnedFolder::couldBeReplaced and couldBecomeLink, read through
  // the held handles); else it is Refused and a warning under `function`
  // names the folder.
  Mark mark(const char* function, const CPinnedFolder& folder, const std::wstring& path, DWORD& error);

  // The top folder of the tree being deleted, whose folders lose their
  // other entries to the delete.
  void deleting(const CPinnedFolder* tree) { tree_ = tree; }

 private:
  const CPinnedFolder* tree_ = nullptr;
  std::wstring temporaryFolder_;
  bool temporaryTried_ = false;
  DWORD temporaryError_ = 0;
  CPathPins temporaryPins_;
  CTrustedAccounts trusted_;
};

// Moves the file `path` of the held `folder` into the temporary folder
// (when `moveFirst`) under "Orvalink_delete_after_reboot_<HHMMSSddmmYYYY>_<name>"
// through `file`, its handle opened with DELETE (null when it could not be
// opened, with that error in `openError`), and marks it, or the file itself
// when the move fails, for deletion at the next reboot. A move that fails
// while that name is taken in the temporary folder leaves the file where it
// is, unmarked. True only when every step asked for worked.
bool FileRenameDeleteOnReboot(CRebootDeletes& reboot, const CPinnedFolder& folder, HANDLE file, DWORD openError,
                              const std::wstring& path, bool moveFirst);

// The name a file gets in the temporary folder for deletion at reboot,
// stamped with the current local time.
std::wstring RebootDeleteLeaf(const std::wstring& fileName);
