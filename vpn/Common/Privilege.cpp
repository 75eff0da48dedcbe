#include <windows.h>

#include "vpn/Common/Privilege.h"

#include "logging/DebugLog.h"
#include "logging/ErrorNames.h"
#include "vpn/Common/Utility/Win/OperatingSystem.h"
#include "vpn/Common/Utility/Win/ScopedWin32.h"

bool IsRunningLocalSystemAcct() {
  const char* const function = "IsRunningLocalSystemAcct";
  CHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.receive())) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "::OpenProcessToken", static_cast<int>(GetLastError()),
                       nullptr, nullptr);
    return false;
  }
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size)) {
    DWORD error = GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER) {
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "::GetTokenInformation", static_cast<int>(error), nullptr,
                         nullptr);
      return false;
    }
  }
  CGlobalMemory buffer(GlobalAlloc(GMEM_ZEROINIT, size));
  if (!buffer) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "::GlobalAlloc", GLOBAL_ERROR_MEMALLOC_FAILED, nullptr,
                       nullptr);
    return false;
  }
  if (!GetTokenInformation(token.get(), TokenUser, buffer.get(), size, &size)) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "::GetTokenInformation", static_cast<int>(GetLastError()),
                       nullptr, nullptr);
    return false;
  }
  token.reset();
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  CSid system;
  if (!AllocateAndInitializeSid(&ntAuthority, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, system.receive())) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "::AllocateAnInitializeSid",
                       static_cast<int>(GetLastError()), nullptr, nullptr);
    return false;
  }
  return EqualSid(system.get(), static_cast<TOKEN_USER*>(buffer.get())->User.Sid) != FALSE;
}

bool IsRunningElevatedMode() {
  const char* const function = "IsRunningElevatedMode";
  if (!IsVistaOrLater()) return false;
  CHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, GetCurrentProcessId()));
  if (!process) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "OpenProcess", static_cast<int>(GetLastError()), nullptr,
                       nullptr);
    return false;
  }
  CHandle token;
  if (!OpenProcessToken(process.get(), TOKEN_QUERY, token.receive())) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "OpenProcessToken", static_cast<int>(GetLastError()), nullptr,
                       nullptr);
    return false;
  }
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size)) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "GetTokenInformation", static_cast<int>(GetLastError()),
                       nullptr, nullptr);
    return false;
  }
  if (!elevation.TokenIsElevated) return false;
  TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
  if (!GetTokenInformation(token.get(), TokenElevationType, &type, sizeof type, &size)) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "GetTokenInformation", static_cast<int>(GetLastError()),
                       nullptr, nullptr);
    return false;
  }
  return type != TokenElevationTypeDefault;
}
