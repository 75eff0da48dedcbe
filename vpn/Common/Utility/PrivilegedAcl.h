// The access lists of the privileged folders, and the descriptor a folder is
// created with so that it is never open to users.
#pragma once

#include <windows.h>

#include "vpn/Common/Utility/Win/ScopedWin32.h"

enum class PrivilegedList {
  Privileged,      // SYSTEM and Administrators full control, Users read and execute
  PrivilegedOnly,  // SYSTEM and Administrators alone
};

// The SIDs and the list, each entry inherited by subfolders and files.
class CPrivilegedAcl {
 public:
  // Builds the list; false, logged under `function`, when a step fails.
  bool build(const char* function, PrivilegedList which);
  PACL acl() const { return acl_.get(); }
  PSID system() const { return sids_[0].get(); }
  PSID administrators() const { return sids_[1].get(); }

 private:
  CSid sids_[3];  // SYSTEM, Administrators, Users
  CLocalAcl acl_;
};

// Security attributes for CreateDirectoryW that carry the protected list of
// SetACLPrivileged.
class CPrivilegedFolderSecurity {
 public:
  CPrivilegedFolderSecurity() = default;
  CPrivilegedFolderSecurity(const CPrivilegedFolderSecurity&) = delete;
  CPrivilegedFolderSecurity& operator=(const CPrivilegedFolderSecurity&) = delete;

  // False, logged under `function`, when a step fails.
  bool build(const char* function);
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  CPrivilegedAcl acl_;
  SECURITY_DESCRIPTOR descriptor_ = {};
  SECURITY_ATTRIBUTES attributes_ = {};
};
