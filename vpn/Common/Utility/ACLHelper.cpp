#include <windows.h>
#include <aclapi.h>

#include "vpn/Common/Utility/ACLHelper.h"

#include "logging/DebugLog.h"
#include "vpn/Common/Privilege.h"
#include "vpn/Common/Utility/Win/FileSystem.h"
#include "vpn/Common/Utility/Win/NarrowText.h"
#include "vpn/Common/Utility/Win/ScopedWin32.h"

#include <filesystem>
#include <vector>

namespace {

enum class Account { System, Administrators, Users };

// The well-known SIDs, built under the NT authority.
struct WellKnownSid {
  Account account;
  BYTE count;
  DWORD subAuthorities[2];
  const char* failure;
};
const WellKnownSid kWellKnownSids[] = {
    {Account::System, 1, {SECURITY_LOCAL_SYSTEM_RID, 0}, "Unable to initialize SID for SYSTEM"},
    {Account::Administrators, 2, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}, "Unable to initialize SID for Admins"},
    {Account::Users, 2, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}, "Unable to initialize SID for Users"},
};

// The access entries, in list order.
struct AccessRow {
  Account account;
  TRUSTEE_TYPE trusteeType;
  DWORD mask;
  bool inPrivileged;
  bool inPrivilegedOnly;
};
const AccessRow kAccessRows[] = {
    {Account::System, TRUSTEE_IS_USER, GENERIC_ALL, true, true},
    {Account::Administrators, TRUSTEE_IS_GROUP, GENERIC_ALL, true, true},
    {Account::Users, TRUSTEE_IS_GROUP, GENERIC_READ | GENERIC_EXECUTE, true, false},
};

enum class Variant { Privileged, PrivilegedOnly };

bool isPlainFolder(const std::wstring& folder) {
  if (folder.empty()) return false;
  DWORD attributes = GetFileAttributesW(folder.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == FILE_ATTRIBUTE_DIRECTORY;
}

// The reset would follow a link below the folder and replace the ACLs of a
// tree outside it, so a tree with one is refused. A user who can write inside
// the tree can still plant one after this walk: the check narrows that race.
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
  logDebugMessage(function, SOURCE_LOCATION, 'E', "\"%s\" holds a reparse point: \"%s\"", narrowText(folder).c_str(),
                  narrowText(found).c_str());
  return false;
}

bool setAcl(const char* function, const std::wstring& folder, Variant variant) {
  if (!isPlainFolder(folder)) {
    logDebugMessage(function, SOURCE_LOCATION, 'E', "\"%s\" is not a valid directory", narrowText(folder).c_str());
    return false;
  }
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  CSid sids[3];
  std::vector<EXPLICIT_ACCESS_W> entries;
  for (const AccessRow& row : kAccessRows) {
    if (!(variant == Variant::Privileged ? row.inPrivileged : row.inPrivilegedOnly)) continue;
    const WellKnownSid& known = kWellKnownSids[static_cast<int>(row.account)];
    CSid& sid = sids[static_cast<int>(row.account)];
    if (!AllocateAndInitializeSid(&ntAuthority, known.count, known.subAuthorities[0], known.subAuthorities[1], 0, 0,
                                  0, 0, 0, 0, sid.receive())) {
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "AllocateAndInitializeSid", static_cast<int>(GetLastError()),
                         known.failure, nullptr);
      return false;
    }
    EXPLICIT_ACCESS_W entry = {};
    entry.grfAccessPermissions = row.mask;
    entry.grfAccessMode = GRANT_ACCESS;
    entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entry.Trustee.pMultipleTrustee = nullptr;
    entry.Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = row.trusteeType;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(sid.get());
    entries.push_back(entry);
  }
  CLocalAcl acl;
  DWORD result = SetEntriesInAclW(static_cast<ULONG>(entries.size()), entries.data(), nullptr, acl.receive());
  if (result != ERROR_SUCCESS) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "SetEntriesInAcl", static_cast<int>(result), nullptr, nullptr);
    return false;
  }
  PSID system = sids[static_cast<int>(Account::System)].get();
  SECURITY_INFORMATION information =
      PROTECTED_DACL_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION;
  PSID owner = system;
  // Only SYSTEM may make SYSTEM the owner; asked once the list exists.
  if (variant == Variant::PrivilegedOnly && !IsRunningLocalSystemAcct()) {
    information = PROTECTED_DACL_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    owner = nullptr;
  }
  if (!holdsNoReparsePoint(function, folder)) return false;
  std::vector<WCHAR> name(folder.begin(), folder.end());
  name.push_back(L'\0');
  result = TreeResetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, information, owner, nullptr, acl.get(), nullptr,
                                       FALSE, nullptr, ProgressInvokeNever, nullptr);
  if (result != ERROR_SUCCESS) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "TreeResetNamedSecurityInfo", static_cast<int>(result), nullptr,
                       "Unable to set security attributes for %s and its subfolders", narrowText(folder).c_str());
    return false;
  }
  return true;
}

}  // namespace

bool SetACLPrivileged(const std::wstring& folder) { return setAcl("SetACLPrivileged", folder, Variant::Privileged); }

bool SetACLPrivilegedOnly(const std::wstring& folder) {
  return setAcl("SetACLPrivilegedOnly", folder, Variant::PrivilegedOnly);
}
