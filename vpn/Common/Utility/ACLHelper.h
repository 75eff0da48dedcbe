// Folder trees that only SYSTEM and Administrators may change.
#pragma once

#include "vpn/Common/Utility/Win/FolderHandles.h"
#include "vpn/Common/Utility/Win/PathPins.h"

#include <string>

// Gives the folder and everything below it a protected DACL of SYSTEM and
// Administrators (full control) and Users (read and execute), owned by SYSTEM.
// The folder is set first, then each entry below it through a handle to the
// entry itself, reached from the held handle of its folder, parents before
// children. False, logged, and nothing changed when the path is no plain
// folder or its tree holds a reparse point or a file with more than one
// name (whose security every name shares), or a step fails before the
// reset; such an entry that appears during the reset stops it, never
// followed.
bool SetACLPrivileged(const std::wstring& folder);
// The same for the folder `pins` reached (CPathPins::pin with
// kResetFolderAccess asked).
bool SetACLPrivileged(CPathPins& pins);

// The same with SYSTEM and Administrators alone; the owner becomes SYSTEM
// when the process runs as SYSTEM, else the Administrators group.
bool SetACLPrivilegedOnly(const std::wstring& folder);
bool SetACLPrivilegedOnly(CPathPins& pins);

// What the reset holds the named folder with.
const DWORD kResetFolderAccess = kFolderAccess | WRITE_DAC | WRITE_OWNER;
