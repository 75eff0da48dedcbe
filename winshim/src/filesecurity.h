// What the files and security areas ask of each other: the object behind a
// file handle, the access a user acting as another process has to a path,
// and the security that travels with a moved or new entry.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace shim {

struct FileHandleInfo {
  std::string path;  // sandbox path of the object now
  DWORD access;      // specific rights granted at open
  bool directory;
};
std::optional<FileHandleInfo> fileHandle(HANDLE handle);

// The specific file rights that generic ones in `mask` stand for, with the
// specific ones it names.
DWORD fileRights(DWORD mask);

// True unless a test runs a step as a user whom the path's access list (or
// its ownership) does not grant `access`. The process itself is not checked.
bool userMay(const std::string& sandboxPath, DWORD access);

// A hard link at `link` names the file at `existing` and shares its security.
void shareSecurity(const std::string& link, const std::string& existing);

// A renamed entry keeps its security, as do the entries below it.
void moveSecurity(const std::string& from, const std::string& to);

// The security a new folder takes from the descriptor of its
// SECURITY_ATTRIBUTES; ERROR_INVALID_SECURITY_DESCR for one that is not.
DWORD applyCreatedSecurity(const std::string& sandboxPath, const void* descriptor);
bool isValidDescriptor(const void* descriptor);
// Ends the test for a descriptor whose parts the stand-in does not apply:
// self-relative or from SDDL text, with a group, a SACL, a NULL DACL, or
// control bits beyond a DACL's presence and protection.
void requireModelledDescriptor(const char* call, const void* descriptor);

}  // namespace shim
