// copyRegistryValue on the simulated registry, and the migration action.
#include "vpn/Common/Utility/Win/WinRegistry.h"

#include "logging/LoggerScope.h"
#include "vpn/Installer/Win32/QuarnCustomAction/QuarnCustomAction.h"

#include "QuarnTest.h"
#include "RegistryTestSupport.h"

#include <gmock/gmock.h>

#include <functional>
#include <memory>
#include <optional>

using namespace registry_test;
using testing::EndsWith;
using testing::HasSubstr;

namespace {

const char kFile[] = "File: vpn\\Common\\Utility\\Win\\WinRegistry.cpp\n";

class CopyRegistryValue : public testing::Test {
 protected:
  void TearDown() override { scope_.reset(); }

  // A sink of its own for what follows; the scope before it is gone first, so
  // that the new sink is the one installed.
  CapturingLogger* capture() {
    scope_.reset();
    auto* sink = new CapturingLogger;
    scope_ = std::make_unique<CLoggerScope>(&result_, sink);
    return sink;
  }

  int result_ = -1;
  std::unique_ptr<CLoggerScope> scope_;
};

// Row 7 of the table, as a copy of its own: the table's type fields are written.
RegistryValueCopyEntry leftPosition() {
  return {HKEY_LOCAL_MACHINE, RegistryCopyEntries[6].sourceKey, RegistryCopyEntries[6].destinationKey, REG_DWORD,
          L"LeftPosition", false};
}

std::optional<testctl::RegistryValue> destinationLeftPosition() {
  return testctl::registryValue(HKEY_LOCAL_MACHINE, kNewKey, L"LeftPosition", RegistryView::Bits32);
}

}  // namespace

TEST(RegistryCopyEntries, RowsMatchTheTableOfValues) {
  struct Row {
    size_t index;
    std::wstring source, destination, name;
    DWORD type;
  };
  const Row rows[] = {
      {0, kOldDeviceDetails, kNewDeviceDetails, L"DigitalProductId", REG_BINARY},
      {1, kOldDeviceDetails, kNewDeviceDetails, L"DigitalProductId4", REG_BINARY},
      {2, kOldDeviceDetails, kNewDeviceDetails, L"Sid", REG_BINARY},
      {3, kOldKey, kNewKey, L"SuppressModalDialogs", REG_DWORD},
      {4, kOldKey, kNewKey, L"DisableAutomaticRestartSignOn", REG_DWORD},
      {5, kOldKey, kNewKey, L"EnableStatusPopups", REG_DWORD},
      {6, kOldKey, kNewKey, L"LeftPosition", REG_DWORD},
      {7, kOldKey, kNewKey, L"TopPosition", REG_DWORD},
      {8, kOldSoundEvents, kNewSoundEvents, L"ORVVPNConnected", REG_SZ},
      {9, kOldSoundEvents, kNewSoundEvents, L"ORVQLMConnected", REG_SZ},
      {10, kOldSoundEvents, kNewSoundEvents, L"ORVVPNCredentialRequest", REG_SZ},
      {11, kOldSoundEvents, kNewSoundEvents, L"ORVQLMCredentialRequest", REG_SZ},
      {12, kOldKey, kNewKey, L"Accessibility", REG_DWORD},
      {13, kOldKey, kNewKey, L"AccessibilityProcess", REG_SZ},
  };
  ASSERT_EQ(std::size(RegistryCopyEntries), std::size(rows));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index + 1);
    const RegistryValueCopyEntry& entry = RegistryCopyEntries[row.index];
    EXPECT_EQ(entry.root, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(entry.sourceKey, row.source);
    EXPECT_EQ(entry.destinationKey, row.destination);
    EXPECT_EQ(entry.valueName, row.name);
    EXPECT_EQ(entry.valueType, row.type);
    EXPECT_FALSE(entry.overwrite);
  }
}

TEST_F(CopyRegistryValue, EachOutcomeHasItsCodeLevelAndLine) {
  const std::vector<BYTE> sourceBytes = dwordBytes(0x01020304);
  const std::vector<BYTE> destinationBytes = dwordBytes(77);
  auto seedSource = [&] {
    testctl::setRegistryValue(HKEY_LOCAL_MACHINE, kOldKey, L"LeftPosition", REG_DWORD, sourceBytes, RegistryView::Bits32);
  };
  struct Case {
    const char* label;
    std::function<void(RegistryValueCopyEntry&)> prepare;  // seeds the machine, may change the entry
    const char* fault;  // armed function, or null
    unsigned nth;
    DWORD error;
    int code;
    int level;
    const char* invoked;  // null: a plain message line
    std::string text;     // the line's closing text
    std::optional<testctl::RegistryValue> destination;
    bool opensAnything;
  };
  const std::string source = "registry key \"" + narrow(kOldKey) + "\"";
  const std::string sourceValue = "registry key \"" + narrow(kOldKey) + "\\LeftPosition\"";
  const std::string destinationValue = narrow(kNewKey) + "\\LeftPosition\"";
  const testctl::RegistryValue copied{REG_DWORD, sourceBytes};
  const Case cases[] = {
      {"no source key name", [](RegistryValueCopyEntry& e) { e.sourceKey = nullptr; }, nullptr, 0, 0, 87, 'E',
       "copyRegistryValue", "", std::nullopt, false},
      {"no destination key name", [](RegistryValueCopyEntry& e) { e.destinationKey = nullptr; }, nullptr, 0, 0, 87,
       'E', "copyRegistryValue", "", std::nullopt, false},
      {"no value name", [](RegistryValueCopyEntry& e) { e.valueName = nullptr; }, nullptr, 0, 0, 87, 'E',
       "copyRegistryValue", "", std::nullopt, false},
      {"overwrite asked for",
       [&](RegistryValueCopyEntry& e) {
         seedSource();
         e.overwrite = true;
       },
       nullptr, 0, 0, 50, 'E', nullptr,
       "Request to overwrite registry value \"" + destinationValue + " but overwrite not supported", std::nullopt,
       false},
      {"source key absent", [](RegistryValueCopyEntry&) {}, nullptr, 0, 0, 2, 'E', "CRegKey::Open", source,
       std::nullopt, true},
      {"source key cannot be opened", [&](RegistryValueCopyEntry&) { seedSource(); }, "RegOpenKeyExW", 1,
       ERROR_ACCESS_DENIED, 5, 'E', "CRegKey::Open", source, std::nullopt, true},
      {"source value absent",
       [](RegistryValueCopyEntry&) {
         testctl::setRegistryValue(HKEY_LOCAL_MACHINE, kOldKey, L"TopPosition", REG_DWORD, dwordBytes(1),
                                   RegistryView::Bits32);
       },
       nullptr, 0, 0, 13, 'E', "CRegKey::QueryValue", sourceValue.substr(0, sourceValue.size() - 1) + "\" size 0",
       std::nullopt, true},
      {"size query fails: 13 all the same", [&](RegistryValueCopyEntry&) { seedSource(); }, "RegQueryValueExW", 1,
       ERROR_ACCESS_DENIED, 13, 'E', "CRegKey::QueryValue", sourceValue.substr(0, sourceValue.size() - 1) + "\" size 0",
       std::nullopt, true},
      {"empty REG_BINARY",
       [](RegistryValueCopyEntry&) {
         testctl::setRegistryValue(HKEY_LOCAL_MACHINE, kOldKey, L"LeftPosition", REG_BINARY, {}, RegistryView::Bits32);
       },
       nullptr, 0, 0, 13, 'E', "CRegKey::QueryValue", sourceValue.substr(0, sourceValue.size() - 1) + "\" size 0",
       std::nullopt, true},
      {"value changed before the read", [&](RegistryValueCopyEntry&) { seedSource(); }, "RegQueryValueExW", 2,
       ERROR_MORE_DATA, 234, 'E', "CRegKey::QueryValue", sourceValue, std::nullopt, true},
      {"REG_SZ LeftPosition stays REG_SZ",
       [](RegistryValueCopyEntry&) {
         testctl::setRegistryValue(HKEY_LOCAL_MACHINE, kOldKey, L"LeftPosition", REG_SZ, textBytes(L"120"),
                                   RegistryView::Bits32);
       },
       nullptr, 0, 0, 2, 'I', nullptr, "Created new registry value \"" + destinationValue,
       testctl::RegistryValue{REG_SZ, textBytes(L"120")}, true},
      {"destination value present",
       [&](RegistryValueCopyEntry&) {
         seedSource();
         testctl::setRegistryValue(HKEY_LOCAL_MACHINE, kNewKey, L"LeftPosition", REG_DWORD, destinationBytes,
                                   RegistryView::Bits32);
       },
       nullptr, 0, 0, 183, 'I', nullptr, "Registry value \"" + destinationValue + " already exists",
       testctl::RegistryValue{REG_DWORD, destinationBytes}, true},
      {"empty destination value present",
       [&](RegistryValueCopyEntry&) {
         seedSource();
         testctl::setRegistryValue(HKEY_LOCAL_MACHINE, kNewKey, L"LeftPosition", REG_BINARY, {},
                                   RegistryView::Bits32);
       },
       nullptr, 0, 0, 183, 'I', nullptr, "Registry value \"" + destinationValue + " already exists",
       testctl::RegistryValue{REG_BINARY, {}}, true},
      {"destination key absent", [&](RegistryValueCopyEntry&) { seedSource(); }, nullptr, 0, 0, 2, 'I', nullptr,
       "Created new registry value \"" + destinationValue, copied, true},
      {"destination key cannot be created", [&](RegistryValueCopyEntry&) { seedSource(); }, "RegCreateKeyExW", 1,
       ERROR_ACCESS_DENIED, 5, 'E', "CRegKey::Create", "registry key \"" + narrow(kNewKey) + "\"", std::nullopt,
       true},
      {"write fails", [&](RegistryValueCopyEntry&) { seedSource(); }, "RegSetValueExW", 1, ERROR_ACCESS_DENIED, 5,
       'E', "CRegKey::SetValue", "registry key \"" + destinationValue, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    CapturingLogger* sink = capture();
    RegistryValueCopyEntry entry = leftPosition();
    c.prepare(entry);
    if (c.fault) testctl::armFault(c.fault, c.nth, c.error);

    EXPECT_EQ(copyRegistryValue(entry), c.code);

    std::vector<LoggedLine> lines = sink->lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, c.level);
    EXPECT_THAT(lines[0].text, testing::StartsWith(std::string("Function: copyRegistryValue\n") + kFile));
    if (c.invoked) {
      EXPECT_THAT(lines[0].text, HasSubstr(std::string("\nInvoked Function: ") + c.invoked + "\nReturn Code: " +
                                           std::to_string(c.code) + " ("));
    } else {
      EXPECT_THAT(lines[0].text, testing::Not(HasSubstr("Invoked Function:")));
    }
    EXPECT_THAT(lines[0].text, EndsWith("\n" + c.text));
    std::optional<testctl::RegistryValue> destination = destinationLeftPosition();
    ASSERT_EQ(destination.has_value(), c.destination.has_value());
    if (destination) {
      EXPECT_EQ(destination->type, c.destination->type);
      EXPECT_EQ(destination->data, c.destination->data);
    }
    EXPECT_EQ(testctl::registryOpens().empty(), !c.opensAnything);
    EXPECT_EQ(testctl::openRegistryKeys(), 0u);
  }
}

namespace {

// UTF-16LE units of `text`, without a terminator.
std::vector<BYTE> unitsOf(const std::wstring& text) {
  std::vector<BYTE> bytes = textBytes(text);
  bytes.resize(bytes.size() - 2);
  return bytes;
}

std::vector<BYTE> operator+(std::vector<BYTE> bytes, const std::vector<BYTE>& more) {
  bytes.insert(bytes.end(), more.begin(), more.end());
  return bytes;
}

}  // namespace

// The system counts in a 0 unit that follows string data when the caller left
// the terminator out of the size; a value stored without one must come out as
// it went in, and the look must stay inside the copy's own buffer.
TEST_F(CopyRegistryValue, StringValuesAreCopiedByteForByte) {
  const std::vector<BYTE> nul = {0, 0};
  struct Case {
    const char* label;
    DWORD type;
    std::vector<BYTE> data;
  };
  const Case cases[] = {
      {"REG_SZ with its NUL", REG_SZ, textBytes(L"narrator.exe")},
      {"REG_SZ without its NUL", REG_SZ, unitsOf(L"narrator.exe")},
      {"REG_SZ of odd size, no NUL", REG_SZ, unitsOf(L"narrator.exe") + std::vector<BYTE>{'x'}},
      {"REG_SZ of odd size ending in a 0 byte", REG_SZ, unitsOf(L"narrator.exe") + std::vector<BYTE>{0}},
      {"REG_SZ of odd size after its NUL", REG_SZ, textBytes(L"narrator.exe") + std::vector<BYTE>{'x'}},
      {"REG_SZ of one byte", REG_SZ, {'n'}},
      {"REG_EXPAND_SZ with its NUL", REG_EXPAND_SZ, textBytes(L"%SystemRoot%\\narrator.exe")},
      {"REG_EXPAND_SZ without its NUL", REG_EXPAND_SZ, unitsOf(L"%SystemRoot%\\narrator.exe")},
      {"REG_EXPAND_SZ of odd size, no NUL", REG_EXPAND_SZ, unitsOf(L"%TEMP%") + std::vector<BYTE>{0}},
      {"REG_MULTI_SZ with both NULs", REG_MULTI_SZ, textBytes(L"one") + textBytes(L"two") + nul},
      {"REG_MULTI_SZ without the list's NUL", REG_MULTI_SZ, textBytes(L"one") + textBytes(L"two")},
      {"REG_MULTI_SZ without any NUL", REG_MULTI_SZ, textBytes(L"one") + unitsOf(L"two")},
      {"REG_MULTI_SZ of odd size", REG_MULTI_SZ, textBytes(L"one") + unitsOf(L"two") + std::vector<BYTE>{0}},
      // About 1 MB, the size that once ended a page.
      {"1 MB REG_SZ without its NUL", REG_SZ, unitsOf(std::wstring(524272, L'a'))},
      {"1 MB REG_SZ with its NUL", REG_SZ, textBytes(std::wstring(524271, L'a'))},
      {"1 MB REG_SZ of odd size", REG_SZ, unitsOf(std::wstring(524272, L'a')) + std::vector<BYTE>{0}},
  };
  const std::string line = "\nCreated new registry value \"" + narrow(kNewKey) + "\\AccessibilityProcess\"";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    CapturingLogger* sink = capture();
    testctl::setRegistryValue(HKEY_LOCAL_MACHINE, kOldKey, L"AccessibilityProcess", c.type, c.data,
                              RegistryView::Bits32);
    RegistryValueCopyEntry entry = RegistryCopyEntries[13];

    EXPECT_EQ(copyRegistryValue(entry), ERROR_FILE_NOT_FOUND);

    std::vector<LoggedLine> lines = sink->lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 'I');
    EXPECT_THAT(lines[0].text, EndsWith(line));
    auto copied = testctl::registryValue(HKEY_LOCAL_MACHINE, kNewKey, L"AccessibilityProcess", RegistryView::Bits32);
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->type, c.type);
    EXPECT_EQ(copied->data.size(), c.data.size());
    EXPECT_TRUE(copied->data == c.data) << "the destination holds the source's bytes";
    EXPECT_EQ(testctl::openRegistryKeys(), 0u);
  }
}

TEST_F(CopyRegistryValue, AStringThatShrankBeforeTheReadIsCopiedAsRead) {
  capture();
  testctl::setRegistryValue(HKEY_LOCAL_MACHINE, kOldKey, L"AccessibilityProcess", REG_SZ,
                            textBytes(L"magnify.exe /long"), RegistryView::Bits32);
  testctl::onCall("RegQueryValueExW", 2, [] {
    testctl::setRegistryValue(HKEY_LOCAL_MACHINE, kOldKey, L"AccessibilityProcess", REG_SZ, unitsOf(L"osk"),
                              RegistryView::Bits32);
  });
  RegistryValueCopyEntry entry = RegistryCopyEntries[13];
  EXPECT_EQ(copyRegistryValue(entry), ERROR_FILE_NOT_FOUND);
  auto copied = testctl::registryValue(HKEY_LOCAL_MACHINE, kNewKey, L"AccessibilityProcess", RegistryView::Bits32);
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->data, unitsOf(L"osk"));
}

TEST_F(CopyRegistryValue, AFailedCloseChangesNoOutcome) {
  capture();
  testctl::setRegistryValue(HKEY_LOCAL_MACHINE, kOldKey, L"LeftPosition", REG_DWORD, dwordBytes(3),
                            RegistryView::Bits32);
  testctl::armFault("RegCloseKey", 1, ERROR_INVALID_HANDLE);
  RegistryValueCopyEntry entry = leftPosition();
  EXPECT_EQ(copyRegistryValue(entry), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(testctl::callCount("RegCloseKey"), 2u) << "both keys are closed";
  ASSERT_TRUE(destinationLeftPosition());
  EXPECT_EQ(destinationLeftPosition()->data, dwordBytes(3));
}

TEST_F(CopyRegistryValue, BothKeysLiveInThe32BitView) {
  struct Case {
    const char* label;
    bool system64;
    RegistryView sourceView;
    int code;
    REGSAM openAccess, createAccess;
    const char* fault = nullptr;  // a failing call of the system check
    DWORD error = 0;
  };
  const Case cases[] = {
      {"64-bit system, source in the 32-bit view", true, RegistryView::Bits32, 2, 0x20219, 0xF023F},
      {"64-bit system, source only in the 64-bit view", true, RegistryView::Bits64, 2, 0x20219, 0},
      {"32-bit system", false, RegistryView::Bits32, 2, 0x20019, 0xF003F},
      // Taken for a 32-bit system: no flag, and the 32-bit process lands in the 32-bit view all the same.
      {"kernel32 not found", true, RegistryView::Bits32, 2, 0x20019, 0xF003F, "GetModuleHandleW", ERROR_MOD_NOT_FOUND},
      {"no WOW64 lookup", true, RegistryView::Bits32, 2, 0x20019, 0xF003F, "GetProcAddress", ERROR_PROC_NOT_FOUND},
      {"WOW64 folder not implemented", true, RegistryView::Bits32, 2, 0x20019, 0xF003F, "GetSystemWow64DirectoryW",
       ERROR_CALL_NOT_IMPLEMENTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    capture();
    if (!c.system64) testctl::setMachines(IMAGE_FILE_MACHINE_I386, IMAGE_FILE_MACHINE_I386);
    if (c.fault) testctl::armFault(c.fault, 1, c.error);
    testctl::setRegistryValue(HKEY_LOCAL_MACHINE, kOldKey, L"LeftPosition", REG_DWORD, dwordBytes(9), c.sourceView);
    RegistryValueCopyEntry entry = leftPosition();

    EXPECT_EQ(copyRegistryValue(entry), c.code);

    std::vector<testctl::RegistryOpen> opens = testctl::registryOpens();
    ASSERT_EQ(opens.size(), c.createAccess ? 2u : 1u);
    EXPECT_EQ(opens[0].function, "RegOpenKeyExW");
    EXPECT_EQ(opens[0].access, c.openAccess);
    bool copied = c.createAccess != 0;
    if (copied) {
      EXPECT_EQ(opens[1].function, "RegCreateKeyExW");
      EXPECT_EQ(opens[1].access, c.createAccess);
    }
    EXPECT_EQ(destinationLeftPosition().has_value(), copied);
    if (c.system64) {
      EXPECT_FALSE(testctl::registryKeyExists(HKEY_LOCAL_MACHINE, kNewKey, RegistryView::Bits64))
          << "the 64-bit view stays untouched";
    }
    EXPECT_EQ(testctl::openRegistryKeys(), 0u);
  }
}

namespace {

struct SeededValue {
  std::wstring key, name;
  DWORD type;
  std::vector<BYTE> data;
};

// One value for each row, in table order, of the type the table gives.
std::vector<SeededValue> earlierProductValues() {
  std::vector<SeededValue> values;
  for (size_t i = 0; i < kRegistryCopyEntryCount; ++i) {
    const RegistryValueCopyEntry& entry = RegistryCopyEntries[i];
    std::vector<BYTE> data = entry.valueType == REG_SZ      ? textBytes(L"sound" + std::to_wstring(i) + L".wav")
                             : entry.valueType == REG_DWORD ? dwordBytes(static_cast<DWORD>(i))
                                                            : std::vector<BYTE>(20 + i, static_cast<BYTE>(i));
    values.push_back({entry.sourceKey, entry.valueName, entry.valueType, data});
  }
  return values;
}

void seed(const std::vector<SeededValue>& values) {
  for (const SeededValue& v : values) {
    testctl::setRegistryValue(HKEY_LOCAL_MACHINE, v.key, v.name, v.type, v.data, RegistryView::Bits32);
  }
}

// Each value at its row's destination with the type and bytes it had at the source.
void expectCopied(const std::vector<SeededValue>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(narrow(values[i].name));
    auto copied = testctl::registryValue(HKEY_LOCAL_MACHINE, RegistryCopyEntries[i].destinationKey, values[i].name,
                                         RegistryView::Bits32);
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->type, values[i].type);
    EXPECT_EQ(copied->data.size(), values[i].data.size());
    EXPECT_TRUE(copied->data == values[i].data);  // not printed: some are a megabyte
  }
}

size_t linesWith(const std::vector<std::string>& lines, const std::string& text) {
  size_t count = 0;
  for (const std::string& line : lines) count += line.find(text) != std::string::npos;
  return count;
}

}  // namespace

TEST(CopyVpnRegistryData, FreshMachineGives2AndCreatesNothing) {
  MSIHANDLE session = testctl::openSession();
  EXPECT_EQ(CA_CopyVpnRegistryData(session), 2u);
  std::vector<std::string> lines = testctl::infoLines(session);
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_THAT(lines.front(), EndsWith("\nStart CA_CopyVpnRegistryData action"));
  EXPECT_THAT(lines.back(), EndsWith("\nEnd CA_CopyVpnRegistryData action"));
  EXPECT_EQ(linesWith(lines, "Invoked Function: CRegKey::Open\nReturn Code: 2 (0x00000002)"), 14u);
  EXPECT_FALSE(testctl::registryKeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Brenvok\\Brenvok Halvesse", RegistryView::Bits32));
  EXPECT_EQ(testctl::openRegistryKeys(), 0u);
}

TEST(CopyVpnRegistryData, FullMigrationThenAgainKeepsEveryValue) {
  const std::vector<SeededValue> values = earlierProductValues();
  seed(values);

  MSIHANDLE first = testctl::openSession();
  EXPECT_EQ(CA_CopyVpnRegistryData(first), 2u) << "the last row's value was created";
  EXPECT_EQ(linesWith(testctl::infoLines(first), "Created new registry value"), 14u);
  expectCopied(values);

  MSIHANDLE second = testctl::openSession();
  EXPECT_EQ(CA_CopyVpnRegistryData(second), 183u);
  std::vector<std::string> lines = testctl::infoLines(second);
  EXPECT_EQ(linesWith(lines, "already exists"), 14u);
  EXPECT_EQ(linesWith(lines, "Invoked Function:"), 0u);
  EXPECT_THAT(lines.back(), EndsWith("\nEnd CA_CopyVpnRegistryData action"));
  EXPECT_EQ(testctl::openRegistryKeys(), 0u);
}

TEST(CopyVpnRegistryData, CopiedValuesOutliveARestart) {
  const std::vector<SeededValue> values = earlierProductValues();
  seed(values);
  EXPECT_EQ(CA_CopyVpnRegistryData(testctl::openSession()), 2u);
  testctl::reboot();
  expectCopied(values);
}

TEST(CopyVpnRegistryData, StringsStoredWithoutTheirNulComeOverByteForByte) {
  std::vector<SeededValue> values = earlierProductValues();
  for (SeededValue& value : values) {
    if (value.type == REG_SZ) value.data.resize(value.data.size() - 2);
  }
  values.back().data = std::vector<BYTE>(1048544, 'a');  // AccessibilityProcess, the last row
  seed(values);

  MSIHANDLE session = testctl::openSession();
  EXPECT_EQ(CA_CopyVpnRegistryData(session), 2u);
  std::vector<std::string> lines = testctl::infoLines(session);
  EXPECT_EQ(linesWith(lines, "Created new registry value"), 14u);
  EXPECT_THAT(lines.back(), EndsWith("\nEnd CA_CopyVpnRegistryData action"));
  expectCopied(values);
}

TEST(CopyVpnRegistryData, FailingRowsNeitherStopTheWalkNorUndoEarlierRows) {
  std::vector<SeededValue> values = earlierProductValues();
  values.pop_back();  // no AccessibilityProcess
  seed(values);
  // Row 4's write fails; the rows after it still run.
  testctl::armFault("RegSetValueExW", 4, ERROR_ACCESS_DENIED);

  MSIHANDLE session = testctl::openSession();
  EXPECT_EQ(CA_CopyVpnRegistryData(session), 13u) << "the last row's code";

  std::vector<std::string> lines = testctl::infoLines(session);
  EXPECT_EQ(linesWith(lines, "Invoked Function: CRegKey::SetValue\nReturn Code: 5 "), 1u);
  EXPECT_EQ(linesWith(lines, "Created new registry value"), 12u);
  EXPECT_THAT(lines.back(), EndsWith("\nEnd CA_CopyVpnRegistryData action"));
  EXPECT_FALSE(testctl::registryValue(HKEY_LOCAL_MACHINE, kNewKey, L"SuppressModalDialogs", RegistryView::Bits32));
  EXPECT_TRUE(testctl::registryValue(HKEY_LOCAL_MACHINE, kNewDeviceDetails, L"Sid", RegistryView::Bits32));
  EXPECT_TRUE(testctl::registryValue(HKEY_LOCAL_MACHINE, kNewKey, L"Accessibility", RegistryView::Bits32));
  EXPECT_EQ(testctl::openRegistryKeys(), 0u);
}
