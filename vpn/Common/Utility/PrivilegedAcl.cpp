#include <windows.h>
#include <aclapi.h>

#include "vpn/Common/Utility/PrivilegedAcl.h"

#include "logging/DebugLog.h"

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

}  // namespace

bool CPrivilegedAcl::build(const char* function, PrivilegedList which) {
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  std::vector<EXPLICIT_ACCESS_W> entries;
  for (const AccessRow& row : kAccessRows) {
    if (!(which == PrivilegedList::Privileged ? row.inPrivileged : row.inPrivilegedOnly)) continue;
    const WellKnownSid& known = kWellKnownSids[static_cast<int>(row.account)];
    CSid& sid = sids_[static_cast<int>(row.account)];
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
  DWORD result = SetEntriesInAclW(static_cast<ULONG>(entries.size()), entries.data(), nullptr, acl_.receive());
  if (result != ERROR_SUCCESS) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "SetEntriesInAcl", static_cast<int>(result), nullptr, nullptr);
    return false;
  }
  return true;
}

bool CPrivilegedFolderSecurity::build(const char* function) {
  if (!acl_.build(function, PrivilegedList::Privileged)) return false;
  const char* failed = nullptr;
  if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION)) {
    failed = "InitializeSecurityDescriptor";
  } else if (!SetSecurityDescriptorDacl(&descriptor_, TRUE, acl_.acl(), FALSE)) {
    failed = "SetSecurityDescriptorDacl";
  } else if (!SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    failed = "SetSecurityDescriptorControl";
  }
  if (failed) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', failed, static_cast<int>(GetLastError()), nullptr, nullptr);
    return false;
  }
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = FALSE;
  return true;
}
