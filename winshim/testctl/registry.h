#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace testctl {

// The two registry views of a 64-bit system. HKLM\SOFTWARE differs between
// them (the 32-bit view's keys sit under SOFTWARE\Wow6432Node of the 64-bit
// one); everything else is shared. A 32-bit system has one view: both
// values name it.
enum class RegistryView { Bits32, Bits64 };

struct RegistryValue {
  DWORD type;
  std::vector<BYTE> data;
};

// What one RegOpenKeyExW or RegCreateKeyExW call asked for, failed calls included.
struct RegistryOpen {
  std::string function;
  std::wstring subKey;
  REGSAM access;
};

// The machine after a reset holds the keys HKLM\SOFTWARE (both views) and
// nothing else.
void createRegistryKey(HKEY root, const std::wstring& key, RegistryView view);
// Creates the key with its parents when missing.
void setRegistryValue(HKEY root, const std::wstring& key, const std::wstring& name, DWORD type,
                      const std::vector<BYTE>& data, RegistryView view);
bool registryKeyExists(HKEY root, const std::wstring& key, RegistryView view);
std::optional<RegistryValue> registryValue(HKEY root, const std::wstring& key, const std::wstring& name,
                                           RegistryView view);
// Names of the values of a key, in the order they were first written.
std::vector<std::wstring> registryValueNames(HKEY root, const std::wstring& key, RegistryView view);

// A restart as the registry sees it: keys created with REG_OPTION_VOLATILE
// are gone with their subkeys and values, every other key and value stays,
// and no key handle is open any more. Only the registry restarts: the other
// areas of the machine keep their state.
void reboot();

std::vector<RegistryOpen> registryOpens();
// Keys opened or created and not yet closed.
size_t openRegistryKeys();

}  // namespace testctl
