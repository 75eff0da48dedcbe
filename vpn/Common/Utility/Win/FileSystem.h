// The file-system calls of the actions, over Win32 instead of the standard
// library: on the host a wide "C:\..." would be a relative Linux name there,
// and the Windows build's library does not see links, so its remove_all went
// through a directory link and deleted outside the tree. Failures throw
// std::filesystem::filesystem_error with the Win32 code in system_category,
// as the standard calls do; an empty path throws.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace Win32FileSystem {

// True when the path names an entry; a link counts when its target exists.
bool exists(const std::wstring& path);

// Creates the folder and missing parents; true when it created the folder
// itself, which then gets `folderSecurity` (parents the default security).
bool create_directories(const std::wstring& path, SECURITY_ATTRIBUTES* folderSecurity = nullptr);

// Removes the entry and everything below it; a link is removed, never
// entered. Nothing there: 0.
uintmax_t remove_all(const std::wstring& path);

// Calls `visit` with each entry below `folder` (full path and the attributes
// the listing gave), a folder before its contents; never enters a reparse
// point: each folder is held open while it is walked, and one that became a
// link since it was listed is passed to `visit` again with the attributes its
// handle shows. `visit` returns false to stop the walk.
void walk(const std::wstring& folder, const std::function<bool(const std::wstring&, DWORD)>& visit);

}  // namespace Win32FileSystem
