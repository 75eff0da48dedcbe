#pragma once

#include <string>

namespace testctl {

// The path SHGetFolderPathW gives for a CSIDL folder; after a reset
// "C:\Program Files" and "C:\Program Files (x86)".
void setShellFolder(int csidl, const std::wstring& path);

}  // namespace testctl
