// What accounts other than the trusted ones may do with a file or folder,
// read through its handle (which needs READ_CONTROL): its owner and the
// allow entries of its list that apply to the object itself.
#pragma once

#include <windows.h>

#include "vpn/Common/Utility/Win/TrustedAccounts.h"

#include <string>
#include <utility>
#include <vector>

class CFolderSecurity {
 public:
  // 0, or the error of reading the security.
  DWORD read(HANDLE object);
  // The same for the entry `name` of `folder`, opened as itself.
  DWORD readBelow(HANDLE folder, const std::wstring& name);
  const std::string& owner() const { return owner_; }

  // Whether an account that is not trusted may use any of `rights`
  // (specific file rights). Owning the object, or WRITE_DAC or WRITE_OWNER
  // on it, counts as every right: they let a user grant himself the rest.
  // Deny entries are not weighed (they only narrow what one account may),
  // nor inherit-only ones (they apply below).
  bool untrustedMay(DWORD rights, CTrustedAccounts& trusted) const;

 private:
  std::string owner_;
  bool everyoneMayAll_ = false;  // no list, or an entry this code cannot read
  std::vector<std::pair<std::string, DWORD>> allowed_;  // trustee, specific rights
};
