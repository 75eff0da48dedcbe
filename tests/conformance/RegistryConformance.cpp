// The registry behaviours the migration and the device-detail cache rely on:
// the size protocol of value queries, types kept as written, access masks, and
// the 32-bit view of a 64-bit system.
#include "Conformance.h"

#include "vpn/Common/Utility/Win/OperatingSystem.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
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

  // kKey in first_, holding the one-byte REG_BINARY "Value".
  void createKeyWithValue() {
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                              &first_, nullptr),
              ERROR_SUCCESS);
    const BYTE one = 1;
    ASSERT_EQ(RegSetValueExW(first_, L"Value", 0, REG_BINARY, &one, 1), ERROR_SUCCESS);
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
  // Not 0 after the four bytes: a REG_SZ write looks at the unit that follows.
  const BYTE dword[6] = {0x78, 0x56, 0x34, 0x12, 0x01, 0x01};
  ASSERT_EQ(RegSetValueExW(first_, L"Binary", 0, REG_BINARY, binary, sizeof(binary)), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(first_, L"Empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
  // A REG_SZ value under a REG_DWORD-looking name keeps its own type.
  ASSERT_EQ(RegSetValueExW(first_, L"Number", 0, REG_SZ, dword, 4), ERROR_SUCCESS);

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

// A caller that leaves a string's terminator out of the size is forgiven: the
// write looks at the UTF-16 unit at the even offset at or below the size and
// counts it in when it is 0 and the last whole unit is not. Other types are
// stored exactly as given.
TEST_F(RegistryConformance, AStringWriteCountsInAZeroUnitAfterTheSize) {
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &first_, nullptr),
            ERROR_SUCCESS);
  struct Case {
    const char* label;
    std::vector<BYTE> buffer;  // what the write may read
    DWORD size;                // the size it is given
    DWORD stored;              // for REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ
  };
  const Case cases[] = {
      {"0 unit after the data", {'a', 0, 'b', 0, 0, 0, 0x55, 0x55}, 4, 6},
      {"a character after the data", {'a', 0, 'b', 0, 'c', 0, 0, 0}, 4, 4},
      {"0x5500 after the data", {'a', 0, 'b', 0, 0, 0x55, 0, 0}, 4, 4},
      {"data ending in a 0 unit", {'a', 0, 0, 0, 0, 0, 0x55, 0}, 4, 4},
      {"odd size: unit of the last byte and the next is 0", {'a', 0, 'b', 0, 0, 0, 0x41, 0}, 5, 7},
      {"odd size: last byte not 0", {'a', 0, 'b', 0, 0x41, 0, 0, 0}, 5, 5},
      {"odd size: the byte after not 0", {'a', 0, 'b', 0, 0, 0x42, 0, 0}, 5, 5},
      {"odd size below one unit", {'a', 0, 0, 0}, 1, 1},
      {"one unit, 0 after it", {'a', 0, 0, 0}, 2, 4},
      {"a lone 0 unit", {0, 0, 0, 0}, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (DWORD type : {REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_BINARY, REG_NONE}) {
      SCOPED_TRACE(type);
      ASSERT_EQ(RegSetValueExW(first_, L"Text", 0, type, c.buffer.data(), c.size), ERROR_SUCCESS);
      std::vector<BYTE> read(16, 0xEE);
      DWORD size = static_cast<DWORD>(read.size());
      DWORD stored = 0;
      ASSERT_EQ(RegQueryValueExW(first_, L"Text", nullptr, &stored, read.data(), &size), ERROR_SUCCESS);
      EXPECT_EQ(stored, type);
      bool text = type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
      DWORD expected = text ? c.stored : c.size;
      ASSERT_EQ(size, expected);
      EXPECT_EQ(std::vector<BYTE>(read.begin(), read.begin() + size),
                std::vector<BYTE>(c.buffer.begin(), c.buffer.begin() + expected));
    }
  }
}

// A volatile key lives in memory only; what is below it must be volatile too.
// All keys a volatile create makes are volatile; the option does not change a
// key that already exists.
TEST_F(RegistryConformance, BelowAVolatileKeyOnlyVolatileKeysAreMade) {
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &first_, nullptr),
            ERROR_SUCCESS);
  HKEY made = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(first_, L"Volatile\\Inner", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &made, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  RegCloseKey(made);
  for (const wchar_t* child : {L"Volatile\\Child", L"Volatile\\Child\\Deeper", L"Volatile\\Inner\\Child"}) {
    SCOPED_TRACE(std::wcslen(child));
    made = nullptr;
    EXPECT_EQ(RegCreateKeyExW(first_, child, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &made,
                              nullptr),
              ERROR_CHILD_MUST_BE_VOLATILE);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(RegOpenKeyExW(first_, child, 0, KEY_READ, &made), ERROR_FILE_NOT_FOUND) << "nothing was made";
  }
  ASSERT_EQ(RegCreateKeyExW(first_, L"Volatile\\Child\\Deeper", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &made, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(made);
  ASSERT_EQ(RegCreateKeyExW(first_, L"Volatile", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &made,
                            &disposition),
            ERROR_SUCCESS)
      << "opening an existing volatile key makes nothing";
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  RegCloseKey(made);

  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &second_, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  EXPECT_EQ(RegCreateKeyExW(second_, L"Lasting", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &made,
                            nullptr),
            ERROR_SUCCESS)
      << "the key stayed non-volatile";
  RegCloseKey(made);
}

TEST_F(RegistryConformance, OpensRefuseWhatTheyCannotGive) {
  createKeyWithValue();
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 1, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &second_, nullptr),
            ERROR_INVALID_PARAMETER)
      << "Reserved must be 0";
  const std::wstring rooted = std::wstring(L"\\") + kKey;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, rooted.c_str(), 0, KEY_READ, &second_), ERROR_BAD_PATHNAME);
  EXPECT_EQ(second_, nullptr);
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, rooted.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &second_, nullptr),
            ERROR_BAD_PATHNAME)
      << "a subkey starts below its key";
  EXPECT_EQ(second_, nullptr);
  EXPECT_EQ(RegOpenKeyExW(reinterpret_cast<HKEY>(0x1234), L"Key", 0, KEY_READ, &second_), ERROR_INVALID_HANDLE);
}

// Generic rights stand for the key rights they map to.
TEST_F(RegistryConformance, AKeyOpenedForGenericReadingReadsButCannotBeWritten) {
  createKeyWithValue();
  const BYTE one = 1;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, GENERIC_READ, &second_), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(second_, L"Value", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(RegSetValueExW(second_, L"Value", 0, REG_BINARY, &one, 1), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryConformance, AQueryRefusesAReservedPointerAndABufferWithoutItsSize) {
  createKeyWithValue();
  DWORD reserved = 0;
  DWORD size = 1;
  BYTE data = 0;
  EXPECT_EQ(RegQueryValueExW(first_, L"Value", &reserved, nullptr, &data, &size), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExW(first_, L"Value", nullptr, nullptr, &data, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExW(first_, L"Value", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS)
      << "a question of existence only";
  EXPECT_EQ(data, 0);
}
TEST_F(RegistryConformance, AWriteFromANullBufferIsRefused) {
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &first_, nullptr),
            ERROR_SUCCESS);
  for (DWORD type : {REG_SZ, REG_BINARY}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(RegSetValueExW(first_, L"Null", 0, type, nullptr, 4), ERROR_NOACCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(first_, L"Null", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  }
  EXPECT_EQ(RegSetValueExW(first_, L"Null", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS) << "nothing to read";
}
