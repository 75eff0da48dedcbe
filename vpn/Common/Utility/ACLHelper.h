// Folder trees that only SYSTEM and Administrators may change.
#pragma once

#include <string>

// Gives the folder and everything below it a protected DACL of SYSTEM and
// Administrators (full control) and Users (read and execute), owned by SYSTEM.
// The folder is set first, then each entry below it through a handle to the
// entry itself, parents before children. False, logged, and nothing changed
// when the path is no plain folder, holds a reparse point, or a step fails
// before the reset; a link that appears during the reset stops it, never
// followed.
bool SetACLPrivileged(const std::wstring& folder);

// The same with SYSTEM and Administrators alone; the owner becomes SYSTEM
// when the process runs as SYSTEM, else the Administrators group.
bool SetACLPrivilegedOnly(const std::wstring& folder);
