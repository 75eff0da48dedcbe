// What a restart leaves of the registry, which the conformance suite cannot
// show under Wine: volatile keys go with everything below them.
#include <gtest/gtest.h>

#include "testctl.h"

#include <string>

namespace {

using testctl::RegistryView;

const std::wstring kKey = L"SOFTWARE\\Reboot";

HKEY create(const std::wstring& path, DWORD options) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, options, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  return key;
}

void setValue(HKEY key, const wchar_t* name) {
  const BYTE one = 1;
  EXPECT_EQ(RegSetValueExW(key, name, 0, REG_BINARY, &one, 1), ERROR_SUCCESS);
}

bool exists(const std::wstring& path) {
  return testctl::registryKeyExists(HKEY_LOCAL_MACHINE, path, RegistryView::Bits32);
}

}  // namespace

TEST(RegistryReboot, VolatileKeysGoWithWhatIsBelowThemAndTheRestStays) {
  HKEY lasting = create(kKey + L"\\Lasting", REG_OPTION_NON_VOLATILE);
  setValue(lasting, L"Kept");
  HKEY cache = create(kKey + L"\\Lasting\\Cache\\Inner", REG_OPTION_VOLATILE);
  setValue(cache, L"Gone");
  RegCloseKey(create(kKey + L"\\Lasting\\Cache\\Inner\\Deeper", REG_OPTION_VOLATILE));
  // Created again as volatile: the key stays what it was.
  HKEY again = create(kKey + L"\\Lasting", REG_OPTION_VOLATILE);
  RegCloseKey(again);
  RegCloseKey(cache);

  testctl::reboot();

  EXPECT_TRUE(exists(kKey + L"\\Lasting"));
  EXPECT_TRUE(testctl::registryValue(HKEY_LOCAL_MACHINE, kKey + L"\\Lasting", L"Kept", RegistryView::Bits32));
  EXPECT_FALSE(exists(kKey + L"\\Lasting\\Cache")) << "every key a volatile create made is volatile";
  EXPECT_FALSE(exists(kKey + L"\\Lasting\\Cache\\Inner\\Deeper"));
  EXPECT_EQ(testctl::openRegistryKeys(), 0u) << "no handle outlives a restart";
  EXPECT_EQ(RegCloseKey(lasting), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(exists(L"SOFTWARE"));
}

TEST(RegistryReboot, AKeyCreatedVolatileFromARootIsGoneWithItsNewParents) {
  RegCloseKey(create(kKey + L"\\Made\\Here", REG_OPTION_VOLATILE));
  testctl::reboot();
  EXPECT_FALSE(exists(kKey));
  EXPECT_TRUE(exists(L"SOFTWARE")) << "a key that existed before stays";
}
