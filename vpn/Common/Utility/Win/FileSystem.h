// The tree walks of the folder actions, through the handles of held
// folders (see CPinnedFolder) instead of the standard library, whose
// Windows build does not see links, so its remove_all went through a
// directory link and deleted outside the tree. Failures throw
// std::filesystem::filesystem_error (CFileSystemError) with the Win32 code in
// system_category, as the standard calls do.
#pragma once

#include <windows.h>

#include "vpn/Common/Utility/Win/PinnedFolder.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Win32FileSystem {

// The text of the filesystem_error that `what` on `path` throws with `error`.
std::string failureText(const char* what, const std::wstring& path, DWORD error);

// Removes everything below the held folder and then the folder itself,
// through its handle (which holds DELETE); a link is removed, never
// entered. Returns how many entries went.
uintmax_t remove_all(CPinnedFolder& folder);

// One entry below a walked folder: its full path and what its own handle
// shows (INVALID_FILE_ATTRIBUTES when it could not be opened, with `error`).
struct WalkedEntry {
  std::wstring path;
  DWORD attributes;
  DWORD links;  // names of a file, 1 for anything else
  DWORD error;
  DWORD listed;  // the attributes its folder's listing showed
};

// Calls `visit` with each entry below the held `folder`, a folder before its
// contents; each entry is opened as itself from the held handle of its
// folder, each folder is held while it is walked, and a link is shown to
// `visit`, never entered. `visit` returns false to stop the walk. A folder
// that cannot be listed throws.
void walk(const CPinnedFolder& folder, const std::function<bool(const WalkedEntry&)>& visit);

}  // namespace Win32FileSystem
