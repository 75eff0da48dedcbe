// Folder trees that only SYSTEM and Administrators may change.
#pragma once

#include <string>

// Gives the folder and everything below it a protected DACL of SYSTEM and
// Administrators (full control) and Users (read and execute), owned by SYSTEM.
// False, logged, and nothing changed when the path is no plain folder, holds
// a reparse point, or a step fails.
bool SetACLPrivileged(const std::wstring& folder);

// The same with SYSTEM and Administrators alone; the owner becomes SYSTEM
// only when the process runs as SYSTEM.
bool SetACLPrivilegedOnly(const std::wstring& folder);
