// The device details that identify the machine (its SID and the system's
// product ids), cached under the product's key for the device's UUID.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

// Value name -> raw bytes.
using DeviceDetails = std::map<std::wstring, std::vector<BYTE>>;

class DeviceIDInfo {
 public:
  DeviceIDInfo() = delete;

  // True with the bytes of a non-empty REG_BINARY value under HKLM\keyPath.
  // The 64-bit view is used only when asked for and the system is 64-bit.
  static bool getBinaryRegistryKey(const std::wstring& keyPath, const std::wstring& valueName, bool use64BitView,
                                   std::vector<BYTE>& bytes);
  // True when the cache holds a usable Sid; the product ids may be missing.
  static bool getDeviceDetailsFromCache(DeviceDetails& details);
  // True when the machine SID was obtained; product ids are added when found.
  static bool getDeviceDetailsFromOS(DeviceDetails& details);
  // True when a cache exists or was written.
  static bool CacheDeviceDetails();
};
