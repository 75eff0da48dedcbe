// Depth-first delete of a folder tree, with deletion at reboot for what stays.
#pragma once

#include "vpn/Common/Utility/Win/FolderHandles.h"
#include "vpn/Common/Utility/Win/PathPins.h"

#include <string>

// Deletes everything below `folder` and the folder itself. Every entry is
// reached from the held handle of its folder and deleted through its own
// handle. A file that cannot be deleted goes through FileRenameDeleteOnReboot
// (moved first when `temporaryFolder` is not empty); a folder that stays is
// marked for deletion at reboot where no user could redirect that mark. A
// reparse point is removed as a link and never entered. True only when the
// folder itself was removed.
bool RecursiveDeleteDirectory(const std::wstring& folder, const std::wstring& temporaryFolder);

// The same for the folder `pins` reached (CPathPins::pin with DELETE asked):
// its folders stay held by the caller.
bool RecursiveDeleteDirectory(CPathPins& pins, const std::wstring& temporaryFolder);

// What the delete holds a folder to be deleted with.
const DWORD kDeleteFolderAccess = kFolderAccess | DELETE;
