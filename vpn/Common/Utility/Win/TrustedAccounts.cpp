#include <windows.h>

#include "vpn/Common/Utility/Win/TrustedAccounts.h"

#include "logging/DebugLog.h"
#include "vpn/Common/Utility/Win/ScopedWin32.h"

#include <cstring>
#include <vector>

namespace {

const char* const kTrusted[] = {
    "S-1-5-18",      // SYSTEM
    "S-1-5-32-544",  // Administrators
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",  // TrustedInstaller
};

// The user of the process's token, or an empty text (logged).
std::string processUser() {
  const char* const function = "CTrustedAccounts::isTrusted";
  CHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.receive())) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'W', "OpenProcessToken", static_cast<int>(GetLastError()), nullptr,
                       "Unable to read the account the action runs as");
    return std::string();
  }
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  // ULONGLONG elements keep the structure's alignment.
  std::vector<ULONGLONG> buffer(size / sizeof(ULONGLONG) + 1);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), static_cast<DWORD>(buffer.size() * sizeof(ULONGLONG)),
                           &size)) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'W', "GetTokenInformation", static_cast<int>(GetLastError()),
                       nullptr, "Unable to read the account the action runs as");
    return std::string();
  }
  return SidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

}  // namespace

bool CTrustedAccounts::isTrusted(const std::string& sid) {
  for (const char* trusted : kTrusted)
    if (sid == trusted) return true;
  if (!asked_) {
    asked_ = true;
    processUser_ = processUser();
  }
  return !processUser_.empty() && sid == processUser_;
}

std::string SidText(PSID sid) {
  const auto* bytes = static_cast<const BYTE*>(sid);
  unsigned long long authority = 0;
  for (int i = 2; i < 8; ++i) authority = (authority << 8) | bytes[i];
  std::string text = "S-" + std::to_string(bytes[0]) + "-" + std::to_string(authority);
  for (BYTE i = 0; i < bytes[1]; ++i) {
    DWORD subAuthority;
    std::memcpy(&subAuthority, bytes + 8 + 4 * i, sizeof subAuthority);
    text += "-" + std::to_string(subAuthority);
  }
  return text;
}
