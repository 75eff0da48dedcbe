#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace testctl {

// One access entry of a path's DACL; SIDs in text form ("S-1-5-18").
struct AccessEntry {
  std::string trustee;
  DWORD mask;
  DWORD inheritance;  // OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE ...
  bool inherited;
  bool operator==(const AccessEntry& other) const {
    return trustee == other.trustee && mask == other.mask && inheritance == other.inheritance &&
           inherited == other.inherited;
  }
};

// The security of a path on the simulated disks. A path nobody set is owned
// by Administrators and has an empty, unprotected DACL.
struct PathSecurity {
  std::string owner;
  std::vector<AccessEntry> dacl;
  bool protectedDacl = false;
};
void setSecurity(const std::wstring& windowsPath, const PathSecurity& security);
PathSecurity security(const std::wstring& windowsPath);

// The arguments of the last TreeResetNamedSecurityInfoW call.
struct TreeResetCall {
  std::wstring path;
  DWORD securityInfo = 0;
  std::string owner;  // empty without one
  bool group = false;
  bool sacl = false;
  BOOL keepExplicit = TRUE;
  bool progress = false;
  int invokeSetting = 0;
  bool args = false;
};
const std::vector<TreeResetCall>& treeResets();

// The entries handed to the last SetEntriesInAclW call.
struct ExplicitEntry {
  std::string trustee;
  int trusteeForm;
  int trusteeType;
  int multipleTrusteeOperation;
  int mode;
  DWORD inheritance;
  DWORD mask;
};
const std::vector<ExplicitEntry>& lastExplicitEntries();
bool lastOldAclGiven();

// The SetSecurityInfo calls since the reset, in order.
struct SecuritySetCall {
  std::string path;  // sandbox path of the object (testctl::sandboxPath)
  DWORD securityInfo;
  std::string owner;  // empty without one
};
const std::vector<SecuritySetCall>& securitySets();

// Runs `step` as another process of a standard user (`user`, a member of
// Users, Authenticated Users and Everyone): inside it, opens, creations,
// renames and deletions on the simulated disks are checked against the
// access lists there, an owner having READ_CONTROL and WRITE_DAC besides.
// The process under test itself is not checked.
void asUser(const std::string& user, const std::function<void()>& step);

// The process token after a reset: an administrator (S-1-5-21-1-2-3-500),
// elevated, TokenElevationTypeFull.
struct ProcessToken {
  std::string user;
  bool elevated;
  int elevationType;
};
void setProcessToken(const ProcessToken& token);

// Resources the code must give back: SIDs, ACLs from SetEntriesInAclW,
// process and token handles.
size_t liveSids();
size_t liveAcls();
size_t openSecurityHandles();

}  // namespace testctl
