#include <windows.h>
#include <aclapi.h>

#include "vpn/Common/Utility/ACLHelper.h"

#include "logging/DebugLog.h"
#include "vpn/Common/Privilege.h"
#include "vpn/Common/Utility/PrivilegedAcl.h"
#include "vpn/Common/Utility/Win/FileSystem.h"
#include "vpn/Common/Utility/Win/NarrowText.h"
#include "vpn/Common/Utility/Win/SafePath.h"

#include <filesystem>

namespace {

const DWORD kSecurityRights = READ_CONTROL | WRITE_DAC | WRITE_OWNER;

void logNotAValidDirectory(const char* function, const std::wstring& folder) {
  logDebugMessage(function, SOURCE_LOCATION, 'E', "\"%s\" is not a valid directory", narrowText(folder).c_str());
}

void logHoldsReparsePoint(const char* function, const std::wstring& folder, const std::wstring& found) {
  logDebugMessage(function, SOURCE_LOCATION, 'E', "\"%s\" holds a reparse point: \"%s\"", narrowText(folder).c_str(),
                  narrowText(found).c_str());
}

// A link, or a file whose security other names outside the tree share.
bool isRefused(DWORD attributes, DWORD links) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) || links > 1; }

// A tree that holds such an entry is refused before anything is changed.
bool holdsNoRefusedEntry(const char* function, const CPinnedFolder& folder) {
  std::wstring found;
  try {
    Win32FileSystem::walk(folder, [&found](const Win32FileSystem::WalkedEntry& entry) {
      if (entry.attributes == INVALID_FILE_ATTRIBUTES || !isRefused(entry.attributes, entry.links)) return true;
      found = entry.path;
      return false;
    });
  } catch (const std::filesystem::filesystem_error& e) {
    logDebugMessage(function, SOURCE_LOCATION, 'E', "Unable to check \"%s\" for reparse points. %s",
                    narrowText(folder.path()).c_str(), e.what());
    return false;
  }
  if (found.empty()) return true;
  logHoldsReparsePoint(function, folder.path(), found);
  return false;
}

// Why the reset below a folder stopped: a call that failed, or an entry
// it refuses.
struct ResetStop {
  const char* invoked = nullptr;
  DWORD code = 0;
  std::wstring refused;
  bool failed(const char* call, DWORD error) {
    invoked = call;
    code = error;
    return false;
  }
  bool refuse(const std::wstring& entry) {
    refused = entry;
    return false;
  }
};

// The entries below a folder whose own list is set already, so that no user
// can add a link to it any more: each is opened itself from the held folder,
// never through a link, a refused entry stops the reset, and each gets only
// what it inherits (and the owner) before its own entries are listed.
bool resetBelow(const CPinnedFolder& folder, PACL inheritOnly, PSID owner, ResetStop& stop) {
  SECURITY_INFORMATION information = UNPROTECTED_DACL_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                     (owner ? OWNER_SECURITY_INFORMATION : 0);
  CFolderListing listing(folder.handle());
  std::wstring name;
  DWORD listed = 0;
  while (listing.next(name, listed)) {
    std::wstring entry = PathBelow(folder.path(), name);
    if (listed & FILE_ATTRIBUTE_REPARSE_POINT) return stop.refuse(entry);
    // A folder is held while its entries are reset; a file only while it is.
    CPinnedFolder held;
    DWORD error = held.openListed(folder, name, entry, listed, kSecurityRights);
    // An entry removed since the listing has nothing left to reset.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) continue;
    if (error) return stop.failed("NtCreateFile", error);
    DWORD links = 1;
    if (!held.isFolder() && !held.isLink()) {
      if (DWORD linkError = EntryLinkCount(held.handle(), links))
        return stop.failed("NtQueryInformationFile", linkError);
    }
    if (isRefused(held.attributes(), links)) return stop.refuse(entry);
    DWORD result = SetSecurityInfo(held.handle(), SE_FILE_OBJECT, information, owner, nullptr, inheritOnly, nullptr);
    if (result != ERROR_SUCCESS) return stop.failed("SetSecurityInfo", result);
    if (!held.isPlainFolder()) continue;
    if (DWORD error = held.refresh()) return stop.failed("NtQueryInformationFile", error);
    if (held.isLink()) return stop.refuse(entry);
    if (!resetBelow(held, inheritOnly, owner, stop)) return false;
  }
  if (listing.error()) return stop.failed("NtQueryDirectoryFile", listing.error());
  return true;
}

void logResetFailure(const char* function, const std::wstring& folder, const char* invoked, DWORD code) {
  logDebugReturnCode(function, SOURCE_LOCATION, 'E', invoked, static_cast<int>(code), nullptr,
                     "Unable to set security attributes for %s and its subfolders", narrowText(folder).c_str());
}

// Top down, through handles: the folder gets the protected list first, then
// each entry below it, parents before children. An empty folder that users
// could write may have been made a junction where it is until its list was
// set, so each folder is looked at again once it has its list; a link then
// fails the reset, as it would have done before.
bool resetTree(const char* function, CPinnedFolder& folder, PACL acl, PSID owner) {
  ResetStop stop;
  ACL inheritOnly;
  if (!InitializeAcl(&inheritOnly, sizeof inheritOnly, ACL_REVISION)) {
    stop.failed("InitializeAcl", GetLastError());
  } else {
    SECURITY_INFORMATION information = PROTECTED_DACL_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                       (owner ? OWNER_SECURITY_INFORMATION : 0);
    DWORD result = SetSecurityInfo(folder.handle(), SE_FILE_OBJECT, information, owner, nullptr, acl, nullptr);
    DWORD refreshed = result == ERROR_SUCCESS ? folder.refresh() : 0;
    if (result != ERROR_SUCCESS) {
      stop.failed("SetSecurityInfo", result);
    } else if (refreshed) {
      stop.failed("NtQueryInformationFile", refreshed);
    } else if (folder.isLink()) {
      logNotAValidDirectory(function, folder.path());
      return false;
    } else if (resetBelow(folder, &inheritOnly, owner, stop)) {
      return true;
    }
  }
  if (!stop.refused.empty()) {
    logHoldsReparsePoint(function, folder.path(), stop.refused);
  } else {
    logResetFailure(function, folder.path(), stop.invoked, stop.code);
  }
  return false;
}

bool setAcl(const char* function, CPathPins& pins, PrivilegedList which) {
  if (pins.reach() == CPathPins::Reach::NamedFailed) {
    logResetFailure(function, pins.path(), "NtCreateFile", pins.error());
    return false;
  }
  if (pins.reach() != CPathPins::Reach::Named || !pins.named().isPlainFolder()) {
    logNotAValidDirectory(function, pins.path());
    return false;
  }
  CPinnedFolder& folder = pins.named();
  CPrivilegedAcl list;
  if (!list.build(function, which)) return false;
  // Only SYSTEM may make SYSTEM the owner; asked once the list exists. An
  // owner keeps the right to change the list, so no user stays one: off
  // SYSTEM the Administrators group, which an elevated administrator may
  // name, becomes the owner.
  PSID owner = list.system();
  if (which == PrivilegedList::PrivilegedOnly && !IsRunningLocalSystemAcct()) owner = list.administrators();
  if (!holdsNoRefusedEntry(function, folder)) return false;
  return resetTree(function, folder, list.acl(), owner);
}

bool setAclOnPath(const char* function, const std::wstring& folder, PrivilegedList which) {
  CPathPins pins;
  pins.pin(folder, kResetFolderAccess);
  return setAcl(function, pins, which);
}

}  // namespace

bool SetACLPrivileged(const std::wstring& folder) {
  return setAclOnPath("SetACLPrivileged", folder, PrivilegedList::Privileged);
}

bool SetACLPrivileged(CPathPins& pins) { return setAcl("SetACLPrivileged", pins, PrivilegedList::Privileged); }

bool SetACLPrivilegedOnly(const std::wstring& folder) {
  return setAclOnPath("SetACLPrivilegedOnly", folder, PrivilegedList::PrivilegedOnly);
}

bool SetACLPrivilegedOnly(CPathPins& pins) {
  return setAcl("SetACLPrivilegedOnly", pins, PrivilegedList::PrivilegedOnly);
}
