#include <windows.h>

#include "vpn/Common/Utility/Win/WinRegistry.h"

#include "logging/DebugLog.h"
#include "vpn/Common/Utility/Win/OperatingSystem.h"
#include "vpn/Common/Utility/Win/RegistryKey.h"

#include <algorithm>
#include <vector>

namespace {

const wchar_t kOldKey[] = L"SOFTWARE\\Brenvok\\Brenvok Orvalink Pennrith Client";
const wchar_t kOldDeviceDetails[] = L"SOFTWARE\\Brenvok\\Brenvok Orvalink Pennrith Client\\DeviceDetails";
const wchar_t kOldSoundEvents[] = L"SOFTWARE\\Brenvok\\Brenvok Orvalink Pennrith Client\\Sound Events";
const wchar_t kNewKey[] = L"SOFTWARE\\Brenvok\\Brenvok Halvesse";
const wchar_t kNewDeviceDetails[] = L"SOFTWARE\\Brenvok\\Brenvok Halvesse\\DeviceDetails";
const wchar_t kNewSoundEvents[] = L"SOFTWARE\\Brenvok\\Brenvok Halvesse\\Sound Events";

const char kFunction[] = "copyRegistryValue";

// RegSetValueExW looks at the UTF-16 unit after string data (from the even
// offset at or below the size) and counts it in when it is 0, to forgive a
// caller that left the terminator out of the size. The read buffer carries
// these bytes past the value, none of them 0, so that the look stays inside it
// and a value stored without its terminator is written without one. Four
// bytes hold a whole unit past the data whichever way an odd size is rounded.
constexpr size_t kLookAheadBytes = 4;
constexpr BYTE kLookAheadFill = 0xFF;

}  // namespace

RegistryValueCopyEntry RegistryCopyEntries[kRegistryCopyEntryCount] = {
    {HKEY_LOCAL_MACHINE, kOldDeviceDetails, kNewDeviceDetails, REG_BINARY, L"DigitalProductId", false},
    {HKEY_LOCAL_MACHINE, kOldDeviceDetails, kNewDeviceDetails, REG_BINARY, L"DigitalProductId4", false},
    {HKEY_LOCAL_MACHINE, kOldDeviceDetails, kNewDeviceDetails, REG_BINARY, L"Sid", false},
    {HKEY_LOCAL_MACHINE, kOldKey, kNewKey, REG_DWORD, L"SuppressModalDialogs", false},
    {HKEY_LOCAL_MACHINE, kOldKey, kNewKey, REG_DWORD, L"DisableAutomaticRestartSignOn", false},
    {HKEY_LOCAL_MACHINE, kOldKey, kNewKey, REG_DWORD, L"EnableStatusPopups", false},
    {HKEY_LOCAL_MACHINE, kOldKey, kNewKey, REG_DWORD, L"LeftPosition", false},
    {HKEY_LOCAL_MACHINE, kOldKey, kNewKey, REG_DWORD, L"TopPosition", false},
    {HKEY_LOCAL_MACHINE, kOldSoundEvents, kNewSoundEvents, REG_SZ, L"ORVVPNConnected", false},
    {HKEY_LOCAL_MACHINE, kOldSoundEvents, kNewSoundEvents, REG_SZ, L"ORVQLMConnected", false},
    {HKEY_LOCAL_MACHINE, kOldSoundEvents, kNewSoundEvents, REG_SZ, L"ORVVPNCredentialRequest", false},
    {HKEY_LOCAL_MACHINE, kOldSoundEvents, kNewSoundEvents, REG_SZ, L"ORVQLMCredentialRequest", false},
    {HKEY_LOCAL_MACHINE, kOldKey, kNewKey, REG_DWORD, L"Accessibility", false},
    {HKEY_LOCAL_MACHINE, kOldKey, kNewKey, REG_SZ, L"AccessibilityProcess", false},
};

int copyRegistryValue(RegistryValueCopyEntry& entry) {
  if (!entry.sourceKey || !entry.destinationKey || !entry.valueName) {
    logDebugReturnCode(kFunction, SOURCE_LOCATION, 'E', kFunction, ERROR_INVALID_PARAMETER, nullptr, nullptr);
    return ERROR_INVALID_PARAMETER;
  }
  if (entry.overwrite) {
    logDebugMessage(kFunction, SOURCE_LOCATION, 'E',
                    "Request to overwrite registry value \"%ls\\%ls\" but overwrite not supported",
                    entry.destinationKey, entry.valueName);
    return ERROR_NOT_SUPPORTED;
  }

  // The product is a 32-bit program: its keys live in the 32-bit view, whatever
  // view the calling process has.
  REGSAM view = Is64BitOperatingSystem() ? KEY_WOW64_32KEY : 0;

  CRegistryKey source;
  LONG status = RegOpenKeyExW(entry.root, entry.sourceKey, 0, KEY_READ | view, source.receive());
  if (status != ERROR_SUCCESS) {
    logDebugReturnCode(kFunction, SOURCE_LOCATION, 'E', "CRegKey::Open", status, nullptr, "registry key \"%ls\"",
                       entry.sourceKey);
    return status;
  }

  DWORD size = 0;
  status = RegQueryValueExW(source.get(), entry.valueName, nullptr, &entry.valueType, nullptr, &size);
  if (status != ERROR_SUCCESS || size == 0) {
    // An empty value is as good as none: there is nothing to carry over.
    if (size == 0) status = ERROR_INVALID_DATA;
    logDebugReturnCode(kFunction, SOURCE_LOCATION, 'E', "CRegKey::QueryValue", status, nullptr,
                       "registry key \"%ls\\%ls\" size %d", entry.sourceKey, entry.valueName,
                       static_cast<int>(size));
    return status;
  }

  std::vector<BYTE> data(size + kLookAheadBytes, 0);
  status = RegQueryValueExW(source.get(), entry.valueName, nullptr, &entry.valueType, data.data(), &size);
  if (status != ERROR_SUCCESS) {
    logDebugReturnCode(kFunction, SOURCE_LOCATION, 'E', "CRegKey::QueryValue", status, nullptr,
                       "registry key \"%ls\\%ls\"", entry.sourceKey, entry.valueName);
    return status;
  }
  // After the size read, which may be smaller than the first query's.
  std::fill(data.begin() + size, data.end(), kLookAheadFill);

  CRegistryKey destination;
  status = RegCreateKeyExW(entry.root, entry.destinationKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS | view, nullptr, destination.receive(), nullptr);
  if (status != ERROR_SUCCESS) {
    logDebugReturnCode(kFunction, SOURCE_LOCATION, 'E', "CRegKey::Create", status, nullptr, "registry key \"%ls\"",
                       entry.destinationKey);
    return status;
  }

  DWORD existingSize = 0;
  LONG probe = RegQueryValueExW(destination.get(), entry.valueName, nullptr, nullptr, nullptr, &existingSize);
  if (probe == ERROR_SUCCESS) {
    logDebugMessage(kFunction, SOURCE_LOCATION, 'I', "Registry value \"%ls\\%ls\" already exists",
                    entry.destinationKey, entry.valueName);
    return ERROR_ALREADY_EXISTS;
  }

  status = RegSetValueExW(destination.get(), entry.valueName, 0, entry.valueType, data.data(), size);
  if (status != ERROR_SUCCESS) {
    logDebugReturnCode(kFunction, SOURCE_LOCATION, 'E', "CRegKey::SetValue", status, nullptr,
                       "registry key \"%ls\\%ls\"", entry.destinationKey, entry.valueName);
    return status;
  }
  logDebugMessage(kFunction, SOURCE_LOCATION, 'I', "Created new registry value \"%ls\\%ls\"", entry.destinationKey,
                  entry.valueName);
  return probe;
}
