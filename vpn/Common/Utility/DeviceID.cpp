#include <windows.h>

#include "vpn/Common/Utility/DeviceID.h"

#include "logging/DebugLog.h"
#include "vpn/Common/Utility/Globals.h"
#include "vpn/Common/Utility/Win/NarrowText.h"
#include "vpn/Common/Utility/Win/OperatingSystem.h"
#include "vpn/Common/Utility/Win/RegistryKey.h"

namespace {

// Opened without a view flag: the 32-bit library reads and writes the 32-bit
// view on a 64-bit system, where the migration puts the earlier product's cache.
const wchar_t kCacheKey[] = L"Software\\Brenvok\\Brenvok Halvesse\\DeviceDetails";
const wchar_t kProductIdKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion";

// The first lookup's buffers. A 24-byte machine SID is kept as the whole
// 32-byte buffer, zero padded: the UUID computed from the cache reads it so.
constexpr DWORD kSidBufferSize = 32;
constexpr DWORD kDomainBufferChars = 32;

constexpr size_t kSidHeaderSize = 8;

// Whether the sub-authorities the SID announces lie inside the buffer, so that
// nothing reads past it.
bool sidFitsBuffer(const std::vector<BYTE>& sid) {
  if (sid.size() < kSidHeaderSize) return false;
  return kSidHeaderSize + 4 * static_cast<size_t>(sid[1]) <= sid.size();
}

bool lookupMachineSid(const WCHAR* computerName, std::vector<BYTE>& sid) {
  const char* function = "DeviceIDInfo::getDeviceDetailsFromOS";
  sid.assign(kSidBufferSize, 0);
  std::vector<WCHAR> domain(kDomainBufferChars, L'\0');
  DWORD sidSize = kSidBufferSize;
  DWORD domainSize = kDomainBufferChars;
  SID_NAME_USE use = SidTypeUnknown;
  if (!LookupAccountNameW(nullptr, computerName, sid.data(), &sidSize, domain.data(), &domainSize, &use)) {
    DWORD error = GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER) {
      logDebugMessage(function, SOURCE_LOCATION, 'E', "::LookupAccountName first failed with err %d",
                      static_cast<int>(error));
      return false;
    }
    // A size no SID can have is a lookup that failed, not a buffer to allocate.
    if (sidSize == 0 || sidSize > SECURITY_MAX_SID_SIZE || domainSize == 0) {
      logDebugMessage(function, SOURCE_LOCATION, 'E', "::LookupAccountName second failed with err %d",
                      static_cast<int>(ERROR_INSUFFICIENT_BUFFER));
      return false;
    }
    sid.assign(sidSize, 0);
    domain.assign(domainSize, L'\0');
    if (!LookupAccountNameW(nullptr, computerName, sid.data(), &sidSize, domain.data(), &domainSize, &use)) {
      logDebugMessage(function, SOURCE_LOCATION, 'E', "::LookupAccountName second failed with err %d",
                      static_cast<int>(GetLastError()));
      return false;
    }
  }
  if (!sidFitsBuffer(sid)) {
    logDebugMessage(function, SOURCE_LOCATION, 'E', "::LookupAccountName second failed with err %d",
                    static_cast<int>(ERROR_INSUFFICIENT_BUFFER));
    return false;
  }
  return true;
}

}  // namespace

bool DeviceIDInfo::getBinaryRegistryKey(const std::wstring& keyPath, const std::wstring& valueName,
                                        bool use64BitView, std::vector<BYTE>& bytes) {
  const char* function = "DeviceIDInfo::getBinaryRegistryKey";
  bytes.clear();
  REGSAM access = KEY_READ;
  if (use64BitView && Is64BitOperatingSystem()) access |= KEY_WOW64_64KEY;

  CRegistryKey key;
  LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, access, key.receive());
  if (status != ERROR_SUCCESS) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CRegKey::Open", status, nullptr, nullptr);
    return false;
  }

  DWORD type = REG_NONE;
  DWORD size = 0;
  status = RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, nullptr, &size);
  if (status == ERROR_SUCCESS && type != REG_BINARY) status = ERROR_INVALID_DATA;
  if (status != ERROR_SUCCESS) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CRegKey::QueryBinaryValue", status, nullptr, nullptr);
    return false;
  }
  if (size == 0) {
    logDebugMessage(function, SOURCE_LOCATION, 'E', "CRegKey::QueryBinaryValue returned zero value size");
    return false;
  }

  std::vector<BYTE> data(size, 0);
  status = RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, data.data(), &size);
  if (status == ERROR_SUCCESS && type != REG_BINARY) status = ERROR_INVALID_DATA;
  if (status != ERROR_SUCCESS) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CRegKey::QueryBinaryValue", status, nullptr, nullptr);
    return false;
  }
  // The value may have shrunk since the size query; emptied, it is no detail.
  if (size == 0) {
    logDebugMessage(function, SOURCE_LOCATION, 'E', "CRegKey::QueryBinaryValue returned zero value size");
    return false;
  }
  data.resize(size);
  bytes.swap(data);
  return true;
}

bool DeviceIDInfo::getDeviceDetailsFromCache(DeviceDetails& details) {
  details.clear();
  logDebugMessage("DeviceIDInfo::getDeviceDetailsFromCache", SOURCE_LOCATION, 'I',
                  "Retrieving device details from cache");
  for (const std::wstring& name : DeviceDetailValueNames) {
    std::vector<BYTE> bytes;
    if (getBinaryRegistryKey(kCacheKey, name, false, bytes)) {
      details[name] = bytes;
    } else if (name == DeviceDetailValueNames[0]) {
      // Without a Sid the cache is no cache; the product ids are optional.
      return false;
    }
  }
  return true;
}

bool DeviceIDInfo::getDeviceDetailsFromOS(DeviceDetails& details) {
  const char* function = "DeviceIDInfo::getDeviceDetailsFromOS";
  details.clear();
  logDebugMessage(function, SOURCE_LOCATION, 'I', "Getting device details from OS settings");

  WCHAR computerName[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD computerNameSize = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(computerName, &computerNameSize)) {
    logDebugMessage(function, SOURCE_LOCATION, 'E', "::GetComputerName failed with err %d",
                    static_cast<int>(GetLastError()));
    return false;
  }

  std::vector<BYTE> sid;
  if (!lookupMachineSid(computerName, sid)) return false;
  if (!IsValidSid(sid.data())) {
    logDebugMessage(function, SOURCE_LOCATION, 'E', "GetDeviceID->IsValidSid() sid is NOT valid %d",
                    static_cast<int>(GetLastError()));
    return false;
  }
  details[DeviceDetailValueNames[0]] = sid;

  for (size_t i = 1; i < DeviceDetailValueNames.size(); ++i) {
    const std::wstring& name = DeviceDetailValueNames[i];
    std::vector<BYTE> bytes;
    if (getBinaryRegistryKey(kProductIdKey, name, true, bytes)) {
      details[name] = bytes;
    } else {
      logDebugMessage(function, SOURCE_LOCATION, 'W', "Failed to get %s detail from OS", narrowText(name).c_str());
    }
  }
  return true;
}

bool DeviceIDInfo::CacheDeviceDetails() {
  const char* function = "DeviceIDInfo::CacheDeviceDetails";
  DeviceDetails details;
  if (getDeviceDetailsFromCache(details)) {
    logDebugMessage(function, SOURCE_LOCATION, 'E', "Device details are already cached");
    return true;
  }
  if (!getDeviceDetailsFromOS(details)) {
    logDebugMessage(function, SOURCE_LOCATION, 'E', "Failed to retrieve device details from OS");
    return false;
  }

  CRegistryKey key;
  LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kCacheKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_READ | KEY_WRITE, nullptr, key.receive(), nullptr);
  if (status != ERROR_SUCCESS) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CRegKey::Create", status, nullptr, nullptr);
    return false;
  }
  for (const std::wstring& name : DeviceDetailValueNames) {
    auto found = details.find(name);
    if (found == details.end()) continue;
    const std::vector<BYTE>& bytes = found->second;
    status = RegSetValueExW(key.get(), name.c_str(), 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
    if (status != ERROR_SUCCESS) {
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CRegKey::SetBinaryValue", status, nullptr, nullptr);
      return false;
    }
  }
  return true;
}
