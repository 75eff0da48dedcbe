// Paths that an action running as SYSTEM may change.
#pragma once

#include <cstddef>
#include <string>

// A backslash or a forward slash: Windows takes either between path parts.
bool IsPathSeparator(wchar_t c);

// Where the first folder below the path's root ("C:\", "C:", "\\server\share\")
// starts; 0 for a path without one.
size_t PathRootLength(const std::wstring& path);

// The last name of a path, trailing separators left out.
std::wstring LastPathPart(const std::wstring& path);

// The path of the entry `name` of the folder `folder`.
std::wstring PathBelow(const std::wstring& folder, const std::wstring& name);

// True for a full path below a drive root ("C:\dir") or a share
// ("\\server\share\dir") with no "." or ".." part, no name that ends in a
// dot or a blank and no stream ("name:stream"). The custom-action server
// works in the system folder, so a relative ("logs"), drive-relative
// ("C:logs") or rooted ("\logs") path, a volume root, a device path
// ("\\?\", "\\.\") or a dot part could reach system files.
bool IsSafeAbsolutePath(const std::wstring& path);
