#include <windows.h>
#include <aclapi.h>

#include "vpn/Common/Utility/ACLHelper.h"

#include "logging/DebugLog.h"
#include "vpn/Common/Privilege.h"
#include "vpn/Common/Utility/PrivilegedAcl.h"
#include "vpn/Common/Utility/Win/FileSystem.h"
#include "vpn/Common/Utility/Win/NarrowText.h"
#include "vpn/Common/Utility/Win/PinnedFolder.h"
#include "vpn/Common/Utility/Win/SafePath.h"
#include "vpn/Common/Utility/Win/ScopedWin32.h"

#include <cwchar>
#include <filesystem>

namespace {

const DWORD kSecurityRights = READ_CONTROL | WRITE_DAC | WRITE_OWNER;

bool isPlainFolder(const std::wstring& folder) {
  if (folder.empty()) return false;
  DWORD attributes = GetFileAttributesW(folder.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == FILE_ATTRIBUTE_DIRECTORY;
}

void logHoldsReparsePoint(const char* function, const std::wstring& folder, const std::wstring& found) {
  logDebugMessage(function, SOURCE_LOCATION, 'E', "\"%s\" holds a reparse point: \"%s\"", narrowText(folder).c_str(),
                  narrowText(found).c_str());
}

// A tree that holds a link is refused before anything is changed.
bool holdsNoReparsePoint(const char* function, const std::wstring& folder) {
  std::wstring found;
  try {
    Win32FileSystem::walk(folder, [&found](const std::wstring& entry, DWORD attributes) {
      if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
      found = entry;
      return false;
    });
  } catch (const std::filesystem::filesystem_error& e) {
    logDebugMessage(function, SOURCE_LOCATION, 'E', "Unable to check \"%s\" for reparse points. %s",
                    narrowText(folder).c_str(), e.what());
    return false;
  }
  if (found.empty()) return true;
  logHoldsReparsePoint(function, folder, found);
  return false;
}

// Why the reset below a folder stopped: a call that failed, or a link.
struct ResetStop {
  const char* invoked = nullptr;
  DWORD code = 0;
  std::wstring link;
  bool failed(const char* call, DWORD error) {
    invoked = call;
    code = error;
    return false;
  }
};

// The entries below a folder whose own list is set already, so that no user
// can add a link to it any more: each is opened itself, never through a
// link, a link found stops the reset, and each gets only what it inherits
// (and the owner) before its own entries are listed.
bool resetBelow(const std::wstring& folder, PACL inheritOnly, PSID owner, ResetStop& stop) {
  std::wstring prefix = IsPathSeparator(folder.back()) ? folder : folder + L"\\";
  WIN32_FIND_DATAW data;
  CFindHandle search(FindFirstFileW((prefix + L"*").c_str(), &data));
  if (!search) {
    return stop.failed("FindFirstFile", GetLastError());
  }
  SECURITY_INFORMATION information = UNPROTECTED_DACL_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                     (owner ? OWNER_SECURITY_INFORMATION : 0);
  do {
    if (wcscmp(data.cFileName, L".") == 0 || wcscmp(data.cFileName, L"..") == 0) continue;
    std::wstring entry = prefix + data.cFileName;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      stop.link = entry;
      return false;
    }
    // A folder is held while its entries are reset; a file only while it is.
    CPinnedFolder held;
    bool opened = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? held.open(entry, kSecurityRights)
                                                                   : held.openFile(entry, kSecurityRights);
    if (!opened) {
      DWORD error = GetLastError();
      // An entry removed since the listing has nothing left to reset.
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) continue;
      return stop.failed("CreateFile", error);
    }
    if (held.isLink()) {
      stop.link = entry;
      return false;
    }
    DWORD result = SetSecurityInfo(held.handle(), SE_FILE_OBJECT, information, owner, nullptr, inheritOnly, nullptr);
    if (result != ERROR_SUCCESS) return stop.failed("SetSecurityInfo", result);
    if (held.isPlainFolder() && !resetBelow(entry, inheritOnly, owner, stop)) return false;
  } while (FindNextFileW(search.get(), &data));
  DWORD error = GetLastError();
  if (error == ERROR_NO_MORE_FILES) return true;
  return stop.failed("FindNextFile", error);
}

// Top down, through handles: the folder gets the protected list first, then
// each entry below it, parents before children.
bool resetTree(const char* function, const std::wstring& folder, PACL acl, PSID owner) {
  ResetStop stop;
  CPinnedFolder root;
  ACL inheritOnly;
  if (!InitializeAcl(&inheritOnly, sizeof inheritOnly, ACL_REVISION)) {
    stop.failed("InitializeAcl", GetLastError());
  } else if (!root.open(folder, kSecurityRights)) {
    stop.failed("CreateFile", GetLastError());
  } else if (!root.isPlainFolder()) {
    stop.link = folder;
  } else {
    SECURITY_INFORMATION information = PROTECTED_DACL_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                       (owner ? OWNER_SECURITY_INFORMATION : 0);
    DWORD result = SetSecurityInfo(root.handle(), SE_FILE_OBJECT, information, owner, nullptr, acl, nullptr);
    if (result != ERROR_SUCCESS) {
      stop.failed("SetSecurityInfo", result);
    } else if (resetBelow(folder, &inheritOnly, owner, stop)) {
      return true;
    }
  }
  if (!stop.link.empty()) {
    logHoldsReparsePoint(function, folder, stop.link);
  } else {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', stop.invoked, static_cast<int>(stop.code), nullptr,
                       "Unable to set security attributes for %s and its subfolders", narrowText(folder).c_str());
  }
  return false;
}

bool setAcl(const char* function, const std::wstring& folder, PrivilegedList which) {
  if (!isPlainFolder(folder)) {
    logDebugMessage(function, SOURCE_LOCATION, 'E', "\"%s\" is not a valid directory", narrowText(folder).c_str());
    return false;
  }
  CPrivilegedAcl list;
  if (!list.build(function, which)) return false;
  // Only SYSTEM may make SYSTEM the owner; asked once the list exists. An
  // owner keeps the right to change the list, so no user stays one: off
  // SYSTEM the Administrators group, which an elevated administrator may
  // name, becomes the owner.
  PSID owner = list.system();
  if (which == PrivilegedList::PrivilegedOnly && !IsRunningLocalSystemAcct()) owner = list.administrators();
  if (!holdsNoReparsePoint(function, folder)) return false;
  return resetTree(function, folder, list.acl(), owner);
}

}  // namespace

bool SetACLPrivileged(const std::wstring& folder) {
  return setAcl("SetACLPrivileged", folder, PrivilegedList::Privileged);
}

bool SetACLPrivilegedOnly(const std::wstring& folder) {
  return setAcl("SetACLPrivilegedOnly", folder, PrivilegedList::PrivilegedOnly);
}
