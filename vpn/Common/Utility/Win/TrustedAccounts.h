// The accounts whose rights over a folder no user can turn against SYSTEM:
// SYSTEM, the Administrators group, TrustedInstaller and the account the
// action runs as (under Wine, the prefix's user).
#pragma once

#include <windows.h>

#include <string>

class CTrustedAccounts {
 public:
  CTrustedAccounts() = default;
  CTrustedAccounts(const CTrustedAccounts&) = delete;
  CTrustedAccounts& operator=(const CTrustedAccounts&) = delete;

  // `sid` in text form ("S-1-5-18"). The account the process runs as is read
  // on the first question; when it cannot be read (logged), only the three
  // fixed accounts are trusted.
  bool isTrusted(const std::string& sid);

 private:
  bool asked_ = false;
  std::string processUser_;
};

// "S-1-5-21-..." for a SID, read from its documented binary form: revision,
// count of sub-authorities, 48-bit authority, 32-bit sub-authorities.
std::string SidText(PSID sid);
