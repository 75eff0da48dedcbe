// Flags, options and arguments that the stand-in does not model end the test
// at once, naming the call and the value, instead of passing silently.
#include <gtest/gtest.h>

#include "testctl.h"

#include <functional>
#include <string>
#include <vector>

namespace {

struct Refusal {
  const char* message;  // what the stand-in prints, as a regular expression
  std::function<void()> call;
};

void expectRefusals(const std::vector<Refusal>& refusals) {
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.message);
    EXPECT_DEATH(refusal.call(), std::string("winshim: ") + refusal.message + " is not modelled");
  }
}

HKEY openKey(const wchar_t* path) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  return key;
}

}  // namespace

TEST(UnmodelledArguments, Registry) {
  HKEY key = openKey(L"SOFTWARE\\Refusals");
  HKEY result = nullptr;
  wchar_t keyClass[] = L"Class";
  SECURITY_ATTRIBUTES attributes{};
  auto open = [&](HKEY root, DWORD options, REGSAM access) {
    return [=, &result] { RegOpenKeyExW(root, L"SOFTWARE", options, access, &result); };
  };
  auto create = [&](DWORD reserved, LPWSTR cls, DWORD options, LPSECURITY_ATTRIBUTES security) {
    return [=, &result] {
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Refusals", reserved, cls, options, KEY_ALL_ACCESS, security,
                      &result, nullptr);
    };
  };
  const BYTE one = 1;
  expectRefusals({
      {"RegOpenKeyExW: ulOptions 0x8", open(HKEY_LOCAL_MACHINE, REG_OPTION_OPEN_LINK, KEY_READ)},
      {"RegOpenKeyExW: ulOptions 0x1", open(HKEY_LOCAL_MACHINE, REG_OPTION_VOLATILE, KEY_READ)},
      {"RegOpenKeyExW: samDesired 0x100000", open(HKEY_LOCAL_MACHINE, 0, KEY_READ | SYNCHRONIZE)},
      {"RegOpenKeyExW: samDesired 0x2000000", open(HKEY_LOCAL_MACHINE, 0, 0x02000000 /* MAXIMUM_ALLOWED */)},
      {"RegOpenKeyExW: samDesired 0x1000000", open(HKEY_LOCAL_MACHINE, 0, 0x01000000 /* ACCESS_SYSTEM_SECURITY */)},
      {"RegOpenKeyExW: hKey 0x80000000", open(HKEY_CLASSES_ROOT, 0, KEY_READ)},
      {"RegOpenKeyExW: hKey 0x80000005", open(HKEY_CURRENT_CONFIG, 0, KEY_READ)},
      {"RegOpenKeyExW: hKey 0x80000004", open(HKEY_PERFORMANCE_DATA, 0, KEY_READ)},
      {"RegCreateKeyExW: Reserved 0x1", create(1, nullptr, 0, nullptr)},
      {"RegCreateKeyExW: lpClass 0x[0-9A-F]+", create(0, keyClass, 0, nullptr)},
      {"RegCreateKeyExW: dwOptions 0x2", create(0, nullptr, REG_OPTION_CREATE_LINK, nullptr)},
      {"RegCreateKeyExW: dwOptions 0x4", create(0, nullptr, REG_OPTION_BACKUP_RESTORE, nullptr)},
      {"RegCreateKeyExW: dwOptions 0x8", create(0, nullptr, REG_OPTION_OPEN_LINK, nullptr)},
      {"RegCreateKeyExW: dwOptions 0x10", create(0, nullptr, REG_OPTION_DONT_VIRTUALIZE, nullptr)},
      {"RegCreateKeyExW: lpSecurityAttributes 0x[0-9A-F]+", create(0, nullptr, 0, &attributes)},
      {"RegSetValueExW: Reserved 0x1", [&] { RegSetValueExW(key, L"Value", 1, REG_BINARY, &one, 1); }},
      {"RegSetValueExW: hKey 0x80000002", [&] { RegSetValueExW(HKEY_LOCAL_MACHINE, L"Value", 0, REG_BINARY, &one, 1); }},
      {"RegQueryValueExW: hKey 0x80000001",
       [&] { RegQueryValueExW(HKEY_CURRENT_USER, L"Value", nullptr, nullptr, nullptr, nullptr); }},
  });
  RegCloseKey(key);
}
