#pragma once

#include <string>

namespace testctl {

// The path SHGetFolderPathW gives for a CSIDL folder, as its default and its
// current place; after a reset "C:\Program Files" and "C:\Program Files (x86)".
void setShellFolder(int csidl, const std::wstring& path);

// Moves the folder as an administrator relocates it: SHGFP_TYPE_CURRENT gives
// the new path, SHGFP_TYPE_DEFAULT still the default one.
void moveShellFolder(int csidl, const std::wstring& path);

}  // namespace testctl
