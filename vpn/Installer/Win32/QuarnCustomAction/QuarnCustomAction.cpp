// The actions of the tunnel-client library and the frame they all run in.
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include "vpn/Installer/Win32/QuarnCustomAction/QuarnCustomAction.h"

#include "logging/DebugLog.h"
#include "logging/LoggerScope.h"
#include "vpn/Common/Utility/DeviceID.h"
#include "vpn/Common/Utility/Win/OperatingSystem.h"
#include "vpn/Common/Utility/Win/WinRegistry.h"
#include "vpn/Installer/Win32/QuarnCustomAction/MsiLogger.h"

#include <exception>
#include <new>

namespace {

using ActionWork = UINT (*)(MSIHANDLE installHandle);

// Every action runs here: its own installer-log sink for the length of the
// action, the start line, and the library's one exception boundary. The work
// logs the end line itself, once its outcome is decided.
UINT runAction(MSIHANDLE installHandle, const char* actionName, ActionWork work) {
  // The action goes on without a sink or message modules: its result counts,
  // not its log.
  int scopeResult = 0;
  CLoggerScope scope(&scopeResult, new (std::nothrow) CMsiLogger(installHandle));
  logDebugMessage(actionName, SOURCE_LOCATION, 'I', "Start %s action", actionName);
  try {
    return work(installHandle);
  } catch (const std::exception& e) {
    logDebugMessage(actionName, SOURCE_LOCATION, 'E', "%s failed with exception: %s", actionName, e.what());
  } catch (...) {
    logDebugMessage(actionName, SOURCE_LOCATION, 'E', "%s failed with exception: %s", actionName,
                    "unknown exception");
  }
  return ERROR_INSTALL_FAILURE;
}

UINT checkArm64(MSIHANDLE installHandle) {
  // A failed set is logged by SetInstallerProperty; the check itself never fails.
  if (IsNativeArm64Machine()) SetInstallerProperty(installHandle, L"1");
  logDebugMessage("CA_CheckARM64", SOURCE_LOCATION, 'I', "End CA_CheckARM64 action");
  return ERROR_SUCCESS;
}

// Every row runs whatever the others gave. Each row yields a non-zero code,
// so the result is the last row's: the installer package ignores it.
UINT copyVpnRegistryData(MSIHANDLE) {
  UINT result = ERROR_SUCCESS;
  for (RegistryValueCopyEntry& entry : RegistryCopyEntries) {
    int status = copyRegistryValue(entry);
    if (status != 0) result = static_cast<UINT>(status);
  }
  logDebugMessage("CA_CopyVpnRegistryData", SOURCE_LOCATION, 'I', "End CA_CopyVpnRegistryData action");
  return result;
}

UINT cacheDeviceDetailsForUuid(MSIHANDLE) {
  if (!DeviceIDInfo::CacheDeviceDetails()) {
    logDebugMessage("CA_CacheDeviceDetailsForUUID", SOURCE_LOCATION, 'E', "Failed to cache device details");
    return ERROR_REGISTRY_IO_FAILED;
  }
  logDebugMessage("CA_CacheDeviceDetailsForUUID", SOURCE_LOCATION, 'I', "End CA_CacheDeviceDetailsForUUID action");
  return ERROR_SUCCESS;
}

}  // namespace

UINT GetInstallerProperty(MSIHANDLE installHandle, std::wstring& value) {
  value.clear();
  // A null buffer only reports the length with success; an empty non-null
  // one of size 0 makes the installer answer ERROR_MORE_DATA with it.
  WCHAR empty[1] = {L'\0'};
  DWORD length = 0;
  UINT result = MsiGetPropertyW(installHandle, L"CustomActionData", empty, &length);
  if (result == ERROR_MORE_DATA) {
    value.assign(static_cast<size_t>(length) + 1, L'\0');
    DWORD capacity = length + 1;
    result = MsiGetPropertyW(installHandle, L"CustomActionData", &value[0], &capacity);
  }
  if (result != ERROR_SUCCESS) {
    value.clear();
    logDebugReturnCode("GetInstallerProperty", SOURCE_LOCATION, 'E', "MsiGetProperty", static_cast<int>(result),
                       nullptr, nullptr);
    return ERROR_INSTALL_FAILURE;
  }
  size_t end = value.find(L'\0');
  if (end != std::wstring::npos) value.resize(end);
  return ERROR_SUCCESS;
}

UINT SetInstallerProperty(MSIHANDLE installHandle, const wchar_t* value) {
  UINT result = MsiSetPropertyW(installHandle, L"INSTALL_ARM64", value);
  if (result != ERROR_SUCCESS) {
    logDebugReturnCode("SetInstallerProperty", SOURCE_LOCATION, 'E', "MsiSetProperty", static_cast<int>(result),
                       nullptr, nullptr);
    return ERROR_INSTALL_FAILURE;
  }
  return ERROR_SUCCESS;
}

extern "C" UINT __stdcall CA_CheckARM64(MSIHANDLE installHandle) {
  return runAction(installHandle, "CA_CheckARM64", checkArm64);
}

extern "C" UINT __stdcall CA_CopyVpnRegistryData(MSIHANDLE installHandle) {
  return runAction(installHandle, "CA_CopyVpnRegistryData", copyVpnRegistryData);
}

extern "C" UINT __stdcall CA_CacheDeviceDetailsForUUID(MSIHANDLE installHandle) {
  return runAction(installHandle, "CA_CacheDeviceDetailsForUUID", cacheDeviceDetailsForUuid);
}

// Building and destroying the globals is the runtime's work around this.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
