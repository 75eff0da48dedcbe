// The registry behaviours the migration and the device-detail cache rely on:
// the size protocol of value queries, types kept as written, access masks, and
// the 32-bit view of a 64-bit system.
#include "Conformance.h"

#include "vpn/Common/Utility/Win/OperatingSystem.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const wchar_t kRoot[] = L"QuarnConformance";
const wchar_t kKey[] = L"SOFTWARE\\QuarnConformance\\Registry\\Values";

class RegistryConformance : public testing::Test {
 protected:
  void SetUp() override { conformance::removeSoftwareKey(kRoot); }
  void TearDown() override {
    for (HKEY key : {first_, second_}) {
      if (key) RegCloseKey(key);
    }
    conformance::removeSoftwareKey(kRoot);
  }

  HKEY first_ = nullptr;
  HKEY second_ = nullptr;
};

}  // namespace

TEST_F(RegistryConformance, CreateMakesTheMissingParentsAndThenOpensTheKey) {
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &first_), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(first_, nullptr);
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &first_, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &second_, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
}

TEST_F(RegistryConformance, QueryReportsTypeAndSizeThenFillsAFittingBuffer) {
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &first_, nullptr),
            ERROR_SUCCESS);
  const BYTE binary[5] = {1, 2, 3, 4, 5};
  const BYTE dword[4] = {0x78, 0x56, 0x34, 0x12};
  ASSERT_EQ(RegSetValueExW(first_, L"Binary", 0, REG_BINARY, binary, sizeof(binary)), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(first_, L"Empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
  // A REG_SZ value under a REG_DWORD-looking name keeps its own type.
  ASSERT_EQ(RegSetValueExW(first_, L"Number", 0, REG_SZ, dword, sizeof(dword)), ERROR_SUCCESS);

  DWORD type = 0;
  DWORD size = 0;
  ASSERT_EQ(RegQueryValueExW(first_, L"Binary", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(size, 5u);

  std::vector<BYTE> small(3, 0);
  size = 3;
  EXPECT_EQ(RegQueryValueExW(first_, L"Binary", nullptr, &type, small.data(), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 5u);

  std::vector<BYTE> data(5, 0);
  size = 5;
  ASSERT_EQ(RegQueryValueExW(first_, L"Binary", nullptr, &type, data.data(), &size), ERROR_SUCCESS);
  EXPECT_EQ(data, std::vector<BYTE>(binary, binary + 5));

  size = 99;
  ASSERT_EQ(RegQueryValueExW(first_, L"Empty", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(size, 0u) << "an empty value exists with size 0";

  ASSERT_EQ(RegQueryValueExW(first_, L"number", nullptr, &type, nullptr, &size), ERROR_SUCCESS)
      << "value names ignore case";
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, 4u);

  EXPECT_EQ(RegQueryValueExW(first_, L"Absent", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryConformance, AKeyOpenedForReadingCannotBeWritten) {
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &first_, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &second_), ERROR_SUCCESS);
  const BYTE one = 1;
  EXPECT_EQ(RegSetValueExW(second_, L"Value", 0, REG_BINARY, &one, 1), ERROR_ACCESS_DENIED);
}

// Making a subkey is checked against the parent key's security, not the
// access its handle was opened with: a handle opened for reading makes one.
TEST_F(RegistryConformance, AKeyOpenedForReadingStillMakesSubkeys) {
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &first_, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(first_);
  first_ = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &first_), ERROR_SUCCESS);
  DWORD disposition = 0;
  EXPECT_EQ(RegCreateKeyExW(first_, L"Child", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &second_,
                            &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  const BYTE one = 1;
  EXPECT_EQ(RegSetValueExW(second_, L"Value", 0, REG_BINARY, &one, 1), ERROR_SUCCESS)
      << "the new key has the access asked for it";
}

TEST_F(RegistryConformance, The32BitViewOfA64BitSystemIsApart) {
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &first_, nullptr),
            ERROR_SUCCESS);
  LONG in64 = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ | KEY_WOW64_64KEY, &second_);
  if (Is64BitOperatingSystem()) {
    EXPECT_EQ(in64, ERROR_FILE_NOT_FOUND);
    if (second_) RegCloseKey(second_);
    second_ = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node\\QuarnConformance\\Registry\\Values", 0,
                            KEY_READ | KEY_WOW64_64KEY, &second_),
              ERROR_SUCCESS)
        << "the 64-bit view shows the 32-bit one under Wow6432Node";
  } else {
    EXPECT_EQ(in64, ERROR_SUCCESS) << "a 32-bit system has one view";
  }
}
