// The computer's name, the lookup of its account (the machine SID and its
// domain) and the validity check of a SID.
#include "shim.h"

#include "testctl.h"

#include <cstring>
#include <cwctype>
#include <optional>

namespace {

constexpr size_t kSidHeader = 8;  // revision, sub-authority count, six bytes of authority
constexpr BYTE kMaxSubAuthorities = 15;

struct Accounts {
  std::wstring computerName = L"QUARN-PC";
  std::wstring domain = L"QUARN-PC";
  std::vector<BYTE> machineSid = testctl::sidBytes(5, {21, 1004336348, 1177238915, 682003330});
  std::optional<DWORD> reportedSidSize;
};

Accounts accounts;

bool sameName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  return true;
}

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

extern "C" BOOL WINAPI GetComputerNameW(LPWSTR buffer, LPDWORD size) {
  if (auto error = shim::fault("GetComputerNameW")) return fail(*error);
  // The size is in and out; what Windows does without it is not documented.
  if (!size) shim::unmodelled("GetComputerNameW", "nSize", 0);
  DWORD length = static_cast<DWORD>(accounts.computerName.size());
  if (!buffer || *size <= length) {
    *size = length + 1;
    return fail(ERROR_BUFFER_OVERFLOW);
  }
  std::wmemcpy(buffer, accounts.computerName.c_str(), length + 1);
  *size = length;
  return TRUE;
}

// Only the computer's own account is known: its SID is the machine SID.
extern "C" BOOL WINAPI LookupAccountNameW(LPCWSTR systemName, LPCWSTR accountName, PSID sid, LPDWORD sidSize,
                                         LPWSTR domainName, LPDWORD domainNameSize, PSID_NAME_USE use) {
  if (auto error = shim::fault("LookupAccountNameW")) return fail(*error);
  // Lookups on another system are not modelled.
  if (systemName && *systemName) shim::unmodelled("LookupAccountNameW", "lpSystemName", reinterpret_cast<uintptr_t>(systemName));
  // None of these is optional, and what Windows does without one is not documented.
  if (!accountName) shim::unmodelled("LookupAccountNameW", "lpAccountName", 0);
  if (!sidSize) shim::unmodelled("LookupAccountNameW", "cbSid", 0);
  if (!domainNameSize) shim::unmodelled("LookupAccountNameW", "cchReferencedDomainName", 0);
  if (!use) shim::unmodelled("LookupAccountNameW", "peUse", 0);
  if (!sameName(accountName, accounts.computerName)) return fail(ERROR_NONE_MAPPED);
  DWORD sidLength = static_cast<DWORD>(accounts.machineSid.size());
  DWORD domainLength = static_cast<DWORD>(accounts.domain.size());
  if (!sid || *sidSize < sidLength || !domainName || *domainNameSize <= domainLength) {
    *sidSize = accounts.reportedSidSize.value_or(sidLength);
    *domainNameSize = domainLength + 1;
    return fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(sid, accounts.machineSid.data(), sidLength);
  std::wmemcpy(domainName, accounts.domain.c_str(), domainLength + 1);
  *sidSize = sidLength;
  *domainNameSize = domainLength;
  *use = SidTypeDomain;
  return TRUE;
}

// Windows gives no extended error for a SID that is not valid.
extern "C" BOOL WINAPI IsValidSid(PSID sid) {
  if (auto error = shim::fault("IsValidSid")) return fail(*error);
  if (!sid) return FALSE;
  const auto* bytes = static_cast<const BYTE*>(sid);
  return bytes[0] == 1 && bytes[1] <= kMaxSubAuthorities;
}

namespace shim {

void resetAccounts() { accounts = Accounts(); }

}  // namespace shim

namespace testctl {

void setComputerName(const std::wstring& name) { accounts.computerName = name; }
void setAccountDomain(const std::wstring& name) { accounts.domain = name; }
void setMachineSid(const std::vector<BYTE>& sid) { accounts.machineSid = sid; }
void misreportSidSize(DWORD size) { accounts.reportedSidSize = size; }

std::vector<BYTE> sidBytes(BYTE authority, const std::vector<DWORD>& subAuthorities) {
  std::vector<BYTE> bytes(kSidHeader + 4 * subAuthorities.size(), 0);
  bytes[0] = 1;
  bytes[1] = static_cast<BYTE>(subAuthorities.size());
  bytes[7] = authority;
  // Sub-authorities are little-endian on every Windows machine.
  for (size_t i = 0; i < subAuthorities.size(); ++i) {
    for (int b = 0; b < 4; ++b) bytes[kSidHeader + 4 * i + b] = static_cast<BYTE>(subAuthorities[i] >> (8 * b));
  }
  return bytes;
}

}  // namespace testctl
