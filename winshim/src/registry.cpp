// The registry: a tree of keys per predefined root, each with named values of
// a type and raw bytes, and the two views of a 64-bit system. Handles record
// the access they were opened with, which later calls check. Keys are
// volatile or not; a reboot of the test control drops the volatile ones.
// HKEY_CLASSES_ROOT (a merged view), the other predefined keys, key links,
// classes and key security are not modelled and end the test when asked for.
#include "shim.h"

#include "testctl.h"

#include <cstring>
#include <cwctype>
#include <map>
#include <vector>

namespace {

struct Value {
  std::wstring name;
  DWORD type;
  std::vector<BYTE> data;
};

struct Key {
  std::vector<Value> values;  // in the order first written
  bool isVolatile = false;
};

struct OpenKey {
  std::wstring path;  // canonical, as a key of Registry::keys
  REGSAM access;
};

struct Registry {
  std::map<std::wstring, Key> keys;  // lower-case full path -> key
  std::map<HKEY, OpenKey> open;
  uintptr_t nextHandle = 0x1000;
  std::vector<testctl::RegistryOpen> opens;
};

Registry registry;

std::wstring lower(const std::wstring& text) {
  std::wstring out = text;
  for (wchar_t& c : out) c = static_cast<wchar_t>(std::towlower(c));
  return out;
}

const wchar_t* rootName(HKEY root) {
  if (root == HKEY_CURRENT_USER) return L"hkey_current_user";
  if (root == HKEY_LOCAL_MACHINE) return L"hkey_local_machine";
  if (root == HKEY_USERS) return L"hkey_users";
  return nullptr;
}

// The predefined keys occupy handle values from 0x80000000; those without a
// tree here (HKEY_CLASSES_ROOT, HKEY_CURRENT_CONFIG, the performance keys ...)
// end the test rather than pass for invalid handles.
// HKEY_CLASSES_ROOT and the other handles Windows predefines.
bool isPredefinedKey(HKEY key) {
  auto value = reinterpret_cast<uintptr_t>(key);
  return value >= 0x80000000u && value <= 0x800000FFu;
}

void requireModelledRoot(const char* call, HKEY key) {
  if (isPredefinedKey(key) && !rootName(key)) shim::unmodelled(call, "hKey", reinterpret_cast<uintptr_t>(key));
}

constexpr REGSAM kKeyRights = KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS |
                              KEY_NOTIFY | KEY_CREATE_LINK;
constexpr REGSAM kViews = KEY_WOW64_64KEY | KEY_WOW64_32KEY;

// The access a key handle gets for `desired`, generic rights mapped to the key
// rights they stand for. Both views at once are documented neither way.
REGSAM keyAccess(const char* call, REGSAM desired) {
  shim::requireOnly(call, "samDesired", desired, kKeyRights | shim::kStandardRights | kViews | shim::kGenericRights);
  if ((desired & kViews) == kViews) shim::unmodelled(call, "samDesired", desired & kViews);
  REGSAM access = desired & ~shim::kGenericRights;
  if (desired & GENERIC_READ) access |= KEY_READ;
  if (desired & GENERIC_WRITE) access |= KEY_WRITE;
  if (desired & GENERIC_EXECUTE) access |= KEY_EXECUTE;
  if (desired & GENERIC_ALL) access |= KEY_ALL_ACCESS;
  return access;
}

std::vector<std::wstring> components(const wchar_t* path) {
  std::vector<std::wstring> out;
  std::wstring part;
  for (const wchar_t* p = path ? path : L""; *p; ++p) {
    if (*p == L'\\') {
      if (!part.empty()) out.push_back(part);
      part.clear();
    } else {
      part += *p;
    }
  }
  if (!part.empty()) out.push_back(part);
  return out;
}

bool wantsView32(REGSAM access) {
  if (access & KEY_WOW64_64KEY) return false;
  if (access & KEY_WOW64_32KEY) return true;
  return shim::isWow64Process();
}

// The canonical path of root\subKey in the view the access mask selects.
std::wstring rootedPath(HKEY root, const wchar_t* subKey, bool view32) {
  std::vector<std::wstring> parts = components(subKey);
  if (root == HKEY_LOCAL_MACHINE && view32 && shim::is64BitSystem() && !parts.empty() &&
      lower(parts[0]) == L"software") {
    parts.insert(parts.begin() + 1, L"wow6432node");
  }
  std::wstring path = rootName(root);
  for (const std::wstring& part : parts) path += L"\\" + lower(part);
  return path;
}

// Resolves key\subKey; false for a handle that is neither a root nor open.
bool resolve(const char* call, HKEY key, const wchar_t* subKey, REGSAM access, std::wstring& path) {
  requireModelledRoot(call, key);
  if (rootName(key)) {
    path = rootedPath(key, subKey, wantsView32(access));
    return true;
  }
  auto it = registry.open.find(key);
  if (it == registry.open.end()) return false;
  path = it->second.path;
  for (const std::wstring& part : components(subKey)) path += L"\\" + lower(part);
  return true;
}

HKEY openHandle(const std::wstring& path, REGSAM access) {
  HKEY handle = reinterpret_cast<HKEY>(registry.nextHandle);
  registry.nextHandle += 4;
  registry.open[handle] = OpenKey{path, access};
  return handle;
}

void createPath(const std::wstring& path) {
  size_t end = path.find(L'\\');
  while (end != std::wstring::npos) {
    registry.keys[path.substr(0, end)];
    end = path.find(L'\\', end + 1);
  }
  registry.keys[path];
}

// Creates the missing keys of `path`, volatile or not; an existing key keeps
// what it is. A key below a volatile key must be volatile itself.
LSTATUS createKeys(const std::wstring& path, bool isVolatile) {
  std::vector<std::wstring> missing;
  std::wstring parent = path;
  for (size_t cut; !registry.keys.count(parent) && (cut = parent.rfind(L'\\')) != std::wstring::npos;) {
    missing.push_back(parent);
    parent = parent.substr(0, cut);
  }
  if (missing.empty()) return ERROR_SUCCESS;
  if (registry.keys[parent].isVolatile && !isVolatile) return ERROR_CHILD_MUST_BE_VOLATILE;
  for (const std::wstring& key : missing) registry.keys[key].isVolatile = isVolatile;
  return ERROR_SUCCESS;
}

Value* findValue(Key& key, const wchar_t* name) {
  std::wstring wanted = lower(name ? name : L"");
  for (Value& value : key.values) {
    if (lower(value.name) == wanted) return &value;
  }
  return nullptr;
}

// The key behind an open handle, with the access the call needs.
LSTATUS keyFor(const char* call, HKEY handle, REGSAM needed, Key*& key) {
  // The values of a predefined key itself are not modelled.
  if (isPredefinedKey(handle)) shim::unmodelled(call, "hKey", reinterpret_cast<uintptr_t>(handle));
  auto it = registry.open.find(handle);
  if (it == registry.open.end()) return ERROR_INVALID_HANDLE;
  if ((it->second.access & needed) != needed) return ERROR_ACCESS_DENIED;
  auto found = registry.keys.find(it->second.path);
  if (found == registry.keys.end()) return ERROR_FILE_NOT_FOUND;
  key = &found->second;
  return ERROR_SUCCESS;
}

bool isStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

uint16_t unitAt(const BYTE* bytes) {
  uint16_t unit;
  std::memcpy(&unit, bytes, sizeof(unit));  // a real read of the caller's memory, which a sanitizer checks
  return unit;
}

// The size RegSetValueExW stores for string data: the system forgives a
// caller that left the terminator out of the size by looking at the UTF-16
// unit at the even offset at or below the size (two bytes past an even size,
// one past an odd one) and counting it in when it is 0 and the last whole
// unit before it is not.
DWORD storedStringSize(const BYTE* data, DWORD size) {
  if (size < 2) return size;
  DWORD next = size & ~1u;
  if (unitAt(data + next - 2) != 0 && unitAt(data + next) == 0) return size + 2;
  return size;
}

std::wstring testPath(HKEY root, const std::wstring& key, testctl::RegistryView view) {
  return rootedPath(root, key.c_str(), view == testctl::RegistryView::Bits32);
}

}  // namespace

// No key here is a link (REG_OPTION_CREATE_LINK is not modelled), so
// REG_OPTION_OPEN_LINK would ask for what this registry cannot show.
extern "C" LSTATUS WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM samDesired, PHKEY result) {
  registry.opens.push_back({"RegOpenKeyExW", subKey ? subKey : L"", samDesired});
  if (auto error = shim::fault("RegOpenKeyExW")) return static_cast<LSTATUS>(*error);
  shim::requireOnly("RegOpenKeyExW", "ulOptions", options, 0);
  REGSAM access = keyAccess("RegOpenKeyExW", samDesired);
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (subKey && *subKey == L'\\') return ERROR_BAD_PATHNAME;
  std::wstring path;
  if (!resolve("RegOpenKeyExW", key, subKey, samDesired, path)) return ERROR_INVALID_HANDLE;
  if (!registry.keys.count(path)) return ERROR_FILE_NOT_FOUND;
  *result = openHandle(path, access);
  return ERROR_SUCCESS;
}

// A class is kept only for reading back, which nothing here does; key
// security comes from the parent alone.
extern "C" LSTATUS WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                                          REGSAM samDesired, LPSECURITY_ATTRIBUTES securityAttributes, PHKEY result,
                                          LPDWORD disposition) {
  registry.opens.push_back({"RegCreateKeyExW", subKey ? subKey : L"", samDesired});
  if (auto error = shim::fault("RegCreateKeyExW")) return static_cast<LSTATUS>(*error);
  if (reserved != 0) return ERROR_INVALID_PARAMETER;
  if (keyClass && *keyClass) shim::unmodelled("RegCreateKeyExW", "lpClass", reinterpret_cast<uintptr_t>(keyClass));
  shim::requireOnly("RegCreateKeyExW", "dwOptions", options, REG_OPTION_VOLATILE);
  if (securityAttributes) {
    shim::unmodelled("RegCreateKeyExW", "lpSecurityAttributes", reinterpret_cast<uintptr_t>(securityAttributes));
  }
  REGSAM access = keyAccess("RegCreateKeyExW", samDesired);
  // Windows documents neither as optional nor what it does without them.
  if (!subKey) shim::unmodelled("RegCreateKeyExW", "lpSubKey", 0);
  if (!result) shim::unmodelled("RegCreateKeyExW", "phkResult", 0);
  *result = nullptr;
  if (*subKey == L'\\') return ERROR_BAD_PATHNAME;
  std::wstring path;
  if (!resolve("RegCreateKeyExW", key, subKey, samDesired, path)) return ERROR_INVALID_HANDLE;
  bool existed = registry.keys.count(path) != 0;
  if (LSTATUS created = createKeys(path, options & REG_OPTION_VOLATILE)) return created;
  if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = openHandle(path, access);
  return ERROR_SUCCESS;
}

extern "C" LSTATUS WINAPI RegQueryValueExW(HKEY handle, LPCWSTR valueName, LPDWORD reserved, LPDWORD type,
                                           BYTE* data, LPDWORD dataSize) {
  if (auto error = shim::fault("RegQueryValueExW")) return static_cast<LSTATUS>(*error);
  if (reserved || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
  Key* key = nullptr;
  if (LSTATUS status = keyFor("RegQueryValueExW", handle, KEY_QUERY_VALUE, key)) return status;
  Value* value = findValue(*key, valueName);
  if (!value) return ERROR_FILE_NOT_FOUND;
  DWORD size = static_cast<DWORD>(value->data.size());
  if (type) *type = value->type;
  if (!dataSize) return ERROR_SUCCESS;
  if (data && *dataSize < size) {
    *dataSize = size;
    return ERROR_MORE_DATA;
  }
  if (data && size) std::memcpy(data, value->data.data(), size);
  *dataSize = size;
  return ERROR_SUCCESS;
}

// Any type is stored as given, as Windows stores it.
extern "C" LSTATUS WINAPI RegSetValueExW(HKEY handle, LPCWSTR valueName, DWORD reserved, DWORD type,
                                         const BYTE* data, DWORD dataSize) {
  if (auto error = shim::fault("RegSetValueExW")) return static_cast<LSTATUS>(*error);
  shim::requireReserved("RegSetValueExW", "Reserved", reserved);
  if (!data && dataSize) return ERROR_NOACCESS;
  Key* key = nullptr;
  if (LSTATUS status = keyFor("RegSetValueExW", handle, KEY_SET_VALUE, key)) return status;
  if (isStringType(type)) dataSize = storedStringSize(data, dataSize);
  std::vector<BYTE> bytes(data, data + dataSize);
  if (Value* value = findValue(*key, valueName)) {
    value->type = type;
    value->data = bytes;
  } else {
    key->values.push_back({valueName ? valueName : L"", type, bytes});
  }
  return ERROR_SUCCESS;
}

extern "C" LSTATUS WINAPI RegCloseKey(HKEY handle) {
  if (auto error = shim::fault("RegCloseKey")) return static_cast<LSTATUS>(*error);
  if (rootName(handle)) return ERROR_SUCCESS;
  if (!registry.open.erase(handle)) return ERROR_INVALID_HANDLE;
  return ERROR_SUCCESS;
}

namespace shim {

void resetRegistry() {
  registry = Registry();
  createPath(L"hkey_current_user");
  createPath(L"hkey_users");
  createPath(rootedPath(HKEY_LOCAL_MACHINE, L"SOFTWARE", false));
  createPath(rootedPath(HKEY_LOCAL_MACHINE, L"SOFTWARE", true));
}

}  // namespace shim

namespace testctl {

void createRegistryKey(HKEY root, const std::wstring& key, RegistryView view) {
  createPath(testPath(root, key, view));
}

void setRegistryValue(HKEY root, const std::wstring& key, const std::wstring& name, DWORD type,
                      const std::vector<BYTE>& data, RegistryView view) {
  std::wstring path = testPath(root, key, view);
  createPath(path);
  Key& target = registry.keys[path];
  if (Value* value = findValue(target, name.c_str())) {
    value->type = type;
    value->data = data;
  } else {
    target.values.push_back({name, type, data});
  }
}

bool registryKeyExists(HKEY root, const std::wstring& key, RegistryView view) {
  return registry.keys.count(testPath(root, key, view)) != 0;
}

std::optional<RegistryValue> registryValue(HKEY root, const std::wstring& key, const std::wstring& name,
                                           RegistryView view) {
  auto it = registry.keys.find(testPath(root, key, view));
  if (it == registry.keys.end()) return std::nullopt;
  Value* value = findValue(it->second, name.c_str());
  if (!value) return std::nullopt;
  return RegistryValue{value->type, value->data};
}

std::vector<std::wstring> registryValueNames(HKEY root, const std::wstring& key, RegistryView view) {
  std::vector<std::wstring> names;
  auto it = registry.keys.find(testPath(root, key, view));
  if (it == registry.keys.end()) return names;
  for (const Value& value : it->second.values) names.push_back(value.name);
  return names;
}

void reboot() {
  std::vector<std::wstring> gone;
  for (const auto& [path, key] : registry.keys) {
    if (key.isVolatile) gone.push_back(path);
  }
  for (const std::wstring& path : gone) {
    auto below = registry.keys.lower_bound(path + L"\\");
    while (below != registry.keys.end() && below->first.compare(0, path.size() + 1, path + L"\\") == 0) {
      below = registry.keys.erase(below);
    }
    registry.keys.erase(path);
  }
  registry.open.clear();
}

std::vector<RegistryOpen> registryOpens() { return registry.opens; }

size_t openRegistryKeys() { return registry.open.size(); }

}  // namespace testctl
