// Registry values as the tunnel-client tests seed and compare them.
#pragma once

#include <windows.h>

#include "testctl.h"

#include <string>
#include <vector>

namespace registry_test {

using testctl::RegistryView;

const std::wstring kOldKey = L"SOFTWARE\\Brenvok\\Brenvok Orvalink Pennrith Client";
const std::wstring kOldDeviceDetails = kOldKey + L"\\DeviceDetails";
const std::wstring kOldSoundEvents = kOldKey + L"\\Sound Events";
const std::wstring kNewKey = L"SOFTWARE\\Brenvok\\Brenvok Halvesse";
const std::wstring kNewDeviceDetails = kNewKey + L"\\DeviceDetails";
const std::wstring kNewSoundEvents = kNewKey + L"\\Sound Events";

inline std::vector<BYTE> dwordBytes(DWORD value) {
  return {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
          static_cast<BYTE>(value >> 24)};
}

// A REG_SZ as Windows stores it: UTF-16LE with its terminator.
inline std::vector<BYTE> textBytes(const std::wstring& text) {
  std::vector<BYTE> bytes;
  for (wchar_t c : text + L'\0') {
    bytes.push_back(static_cast<BYTE>(c));
    bytes.push_back(static_cast<BYTE>(static_cast<uint32_t>(c) >> 8));
  }
  return bytes;
}

inline std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

}  // namespace registry_test
