// The device-detail cache: its read, the road from the operating system, the
// write, and the action around them.
#include "vpn/Common/Utility/DeviceID.h"

#include "logging/LoggerScope.h"
#include "vpn/Installer/Win32/QuarnCustomAction/QuarnCustomAction.h"

#include "QuarnTest.h"
#include "RegistryTestSupport.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace registry_test;
using testing::HasSubstr;

namespace {

const std::wstring kCache = L"Software\\Brenvok\\Brenvok Halvesse\\DeviceDetails";
const std::wstring kProductIds = L"Software\\Microsoft\\Windows NT\\CurrentVersion";

const std::vector<BYTE> kMachineSid = testctl::sidBytes(5, {21, 1004336348, 1177238915, 682003330});
const std::vector<BYTE> kOsProductId(164, 0xA1);
const std::vector<BYTE> kOsProductId4(1272, 0xB4);

std::vector<BYTE> padded(std::vector<BYTE> bytes, size_t size) {
  bytes.resize(size, 0);
  return bytes;
}

void seedCache(const std::wstring& name, DWORD type, const std::vector<BYTE>& bytes) {
  testctl::setRegistryValue(HKEY_LOCAL_MACHINE, kCache, name, type, bytes, RegistryView::Bits32);
}

void seedOs(const std::wstring& name, const std::vector<BYTE>& bytes, RegistryView view = RegistryView::Bits64) {
  testctl::setRegistryValue(HKEY_LOCAL_MACHINE, kProductIds, name, REG_BINARY, bytes, view);
}

struct Expected {
  int level;
  std::string text;
};

struct CachedValue {
  std::wstring name;
  DWORD type;
  std::vector<BYTE> bytes;
};

// Runs the action with a capturing sink installed first, so that its lines
// keep their levels.
struct ActionRun {
  UINT result;
  std::vector<LoggedLine> lines;
};

ActionRun runCacheAction() {
  auto* sink = new CapturingLogger;
  int scopeResult = -1;
  CLoggerScope scope(&scopeResult, sink);
  UINT result = CA_CacheDeviceDetailsForUUID(testctl::openSession());
  return {result, sink->lines()};
}

// Every expected line, in order, among the lines.
void expectInOrder(const std::vector<LoggedLine>& lines, const std::vector<Expected>& expected) {
  size_t next = 0;
  for (const LoggedLine& line : lines) {
    if (next < expected.size() && line.level == expected[next].level &&
        line.text.find(expected[next].text) != std::string::npos) {
      ++next;
    }
  }
  EXPECT_EQ(next, expected.size()) << "missing: " << (next < expected.size() ? expected[next].text : "");
}

bool anyLineHas(const std::vector<LoggedLine>& lines, const std::string& text) {
  for (const LoggedLine& line : lines) {
    if (line.text.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

TEST(CacheDeviceDetails, EachMachineGivesItsLinesResultAndCache) {
  const std::vector<BYTE> cachedSid(28, 0x5C);
  const std::vector<BYTE> cachedProductId(10, 0x11);
  const std::vector<BYTE> longSid = testctl::sidBytes(5, {21, 1, 2, 3, 4, 5, 500});  // 36 bytes
  const std::wstring longDomain(40, L'D');
  const std::vector<BYTE> largestSid =
      testctl::sidBytes(5, {21, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});  // SECURITY_MAX_SID_SIZE bytes
  const std::vector<CachedValue> fromOs = {{L"DigitalProductId", REG_BINARY, kOsProductId},
                                           {L"DigitalProductId4", REG_BINARY, kOsProductId4},
                                           {L"Sid", REG_BINARY, padded(kMachineSid, 32)}};
  const std::vector<Expected> osFailure = {{'E', "Failed to retrieve device details from OS"},
                                           {'E', "Failed to cache device details"}};
  auto withFailure = [&](Expected first) {
    std::vector<Expected> lines = {first};
    lines.insert(lines.end(), osFailure.begin(), osFailure.end());
    return lines;
  };
  const std::string end = "End CA_CacheDeviceDetailsForUUID action";
  struct Case {
    const char* label;
    std::function<void()> prepare;
    const char* fault;
    unsigned nth;
    DWORD error;
    UINT result;
    std::vector<Expected> lines;
    std::vector<CachedValue> cache;  // by name
  };
  const Case cases[] = {
      {"cached",
       [&] {
         seedCache(L"Sid", REG_BINARY, cachedSid);
         seedCache(L"DigitalProductId", REG_BINARY, cachedProductId);
         seedCache(L"DigitalProductId4", REG_BINARY, cachedProductId);
       },
       nullptr, 0, 0, 0,
       {{'I', "Retrieving device details from cache"}, {'E', "Device details are already cached"}, {'I', end}},
       {{L"DigitalProductId", REG_BINARY, cachedProductId},
        {L"DigitalProductId4", REG_BINARY, cachedProductId},
        {L"Sid", REG_BINARY, cachedSid}}},
      {"Sid only counts as cached", [&] { seedCache(L"Sid", REG_BINARY, cachedSid); }, nullptr, 0, 0, 0,
       {{'E', "Invoked Function: CRegKey::QueryBinaryValue\nReturn Code: 2 "},
        {'E', "Invoked Function: CRegKey::QueryBinaryValue\nReturn Code: 2 "},
        {'E', "Device details are already cached"},
        {'I', end}},
       {{L"Sid", REG_BINARY, cachedSid}}},
      {"product id but no Sid: replaced", [&] { seedCache(L"DigitalProductId", REG_BINARY, cachedProductId); },
       nullptr, 0, 0, 0, {{'I', "Getting device details from OS settings"}, {'I', end}}, fromOs},
      {"product id but no Sid, OS lacks it: kept",
       [&] {
         testctl::reset();
         seedOs(L"DigitalProductId4", kOsProductId4);
         seedCache(L"DigitalProductId", REG_BINARY, cachedProductId);
       },
       nullptr, 0, 0, 0, {{'W', "Failed to get DigitalProductId detail from OS"}, {'I', end}},
       {{L"DigitalProductId", REG_BINARY, cachedProductId},
        {L"DigitalProductId4", REG_BINARY, kOsProductId4},
        {L"Sid", REG_BINARY, padded(kMachineSid, 32)}}},
      {"Sid as REG_SZ", [&] { seedCache(L"Sid", REG_SZ, textBytes(L"S-1-5-21")); }, nullptr, 0, 0, 0,
       {{'E', "Invoked Function: CRegKey::QueryBinaryValue\nReturn Code: 13 "}, {'I', end}}, fromOs},
      {"Sid empty", [&] { seedCache(L"Sid", REG_BINARY, {}); }, nullptr, 0, 0, 0,
       {{'E', "CRegKey::QueryBinaryValue returned zero value size"}, {'I', end}}, fromOs},
      {"cached Sid cannot be read", [&] { seedCache(L"Sid", REG_BINARY, cachedSid); }, "RegQueryValueExW", 2,
       ERROR_ACCESS_DENIED, 0, {{'E', "Invoked Function: CRegKey::QueryBinaryValue\nReturn Code: 5 "}, {'I', end}},
       fromOs},
      {"no cache key: 24-byte SID kept as 32 bytes", [] {}, nullptr, 0, 0, 0,
       {{'E', "Invoked Function: CRegKey::Open\nReturn Code: 2 "}, {'I', end}}, fromOs},
      {"SID of 36 bytes: the size the first lookup reported", [&] { testctl::setMachineSid(longSid); }, nullptr, 0, 0,
       0, {{'I', end}},
       {{L"DigitalProductId", REG_BINARY, kOsProductId},
        {L"DigitalProductId4", REG_BINARY, kOsProductId4},
        {L"Sid", REG_BINARY, longSid}}},
      {"domain of 40 characters: the SID at its own size", [&] { testctl::setAccountDomain(longDomain); }, nullptr,
       0, 0, 0, {{'I', end}},
       {{L"DigitalProductId", REG_BINARY, kOsProductId},
        {L"DigitalProductId4", REG_BINARY, kOsProductId4},
        {L"Sid", REG_BINARY, kMachineSid}}},
      {"domain of 31 characters still fits: 32 bytes", [&] { testctl::setAccountDomain(std::wstring(31, L'D')); },
       nullptr, 0, 0, 0, {{'I', end}}, fromOs},
      {"domain of 32 characters: the SID at its own size", [&] { testctl::setAccountDomain(std::wstring(32, L'D')); },
       nullptr, 0, 0, 0, {{'I', end}},
       {{L"DigitalProductId", REG_BINARY, kOsProductId},
        {L"DigitalProductId4", REG_BINARY, kOsProductId4},
        {L"Sid", REG_BINARY, kMachineSid}}},
      {"SID of the largest size", [&] { testctl::setMachineSid(largestSid); }, nullptr, 0, 0, 0, {{'I', end}},
       {{L"DigitalProductId", REG_BINARY, kOsProductId},
        {L"DigitalProductId4", REG_BINARY, kOsProductId4},
        {L"Sid", REG_BINARY, largestSid}}},
      {"computer name of the longest length", [] { testctl::setComputerName(std::wstring(MAX_COMPUTERNAME_LENGTH, L'N')); },
       nullptr, 0, 0, 0, {{'I', end}}, fromOs},
      {"computer name fails", [] {}, "GetComputerNameW", 1, ERROR_ACCESS_DENIED, 1016,
       withFailure({'E', "::GetComputerName failed with err 5"}), {}},
      {"first lookup fails", [] {}, "LookupAccountNameW", 1, ERROR_NONE_MAPPED, 1016,
       withFailure({'E', "::LookupAccountName first failed with err 1332"}), {}},
      {"second lookup fails", [&] { testctl::setAccountDomain(longDomain); }, "LookupAccountNameW", 2,
       ERROR_ACCESS_DENIED, 1016, withFailure({'E', "::LookupAccountName second failed with err 5"}), {}},
      {"lookup reports a SID size of 0",
       [&] {
         testctl::setAccountDomain(longDomain);
         testctl::misreportSidSize(0);
       },
       nullptr, 0, 0, 1016, withFailure({'E', "::LookupAccountName second failed with err 122"}), {}},
      {"lookup gives a SID longer than its buffer",
       [&] {
         std::vector<BYTE> sid = kMachineSid;
         sid[1] = 15;  // 68 bytes announced, 24 delivered
         testctl::setMachineSid(sid);
       },
       nullptr, 0, 0, 1016, withFailure({'E', "::LookupAccountName second failed with err 122"}), {}},
      {"SID not valid",
       [&] {
         std::vector<BYTE> sid = kMachineSid;
         sid[0] = 2;
         testctl::setMachineSid(sid);
       },
       nullptr, 0, 0, 1016, withFailure({'E', "GetDeviceID->IsValidSid() sid is NOT valid"}), {}},
      {"SID check fails", [] {}, "IsValidSid", 1, 1337, 1016,
       withFailure({'E', "GetDeviceID->IsValidSid() sid is NOT valid 1337"}), {}},
      {"DigitalProductId4 missing",
       [&] {
         testctl::reset();
         seedOs(L"DigitalProductId", kOsProductId);
       },
       nullptr, 0, 0, 0, {{'W', "Failed to get DigitalProductId4 detail from OS"}, {'I', end}},
       {{L"DigitalProductId", REG_BINARY, kOsProductId}, {L"Sid", REG_BINARY, padded(kMachineSid, 32)}}},
      {"product ids only in the 32-bit view are not the system's",
       [&] {
         testctl::reset();
         seedOs(L"DigitalProductId", kOsProductId, RegistryView::Bits32);
         seedOs(L"DigitalProductId4", kOsProductId4, RegistryView::Bits32);
       },
       nullptr, 0, 0, 0,
       {{'W', "Failed to get DigitalProductId detail from OS"},
        {'W', "Failed to get DigitalProductId4 detail from OS"},
        {'I', end}},
       {{L"Sid", REG_BINARY, padded(kMachineSid, 32)}}},
      {"cache key cannot be created", [] {}, "RegCreateKeyExW", 1, ERROR_ACCESS_DENIED, 1016,
       {{'E', "Invoked Function: CRegKey::Create\nReturn Code: 5 "}, {'E', "Failed to cache device details"}}, {}},
      {"second write fails: Sid stays", [] {}, "RegSetValueExW", 2, ERROR_ACCESS_DENIED, 1016,
       {{'E', "Invoked Function: CRegKey::SetBinaryValue\nReturn Code: 5 "}, {'E', "Failed to cache device details"}},
       {{L"Sid", REG_BINARY, padded(kMachineSid, 32)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    seedOs(L"DigitalProductId", kOsProductId);
    seedOs(L"DigitalProductId4", kOsProductId4);
    c.prepare();
    if (c.fault) testctl::armFault(c.fault, c.nth, c.error);

    ActionRun run = runCacheAction();

    EXPECT_EQ(run.result, c.result);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_THAT(run.lines.front().text, HasSubstr("Start CA_CacheDeviceDetailsForUUID action"));
    expectInOrder(run.lines, c.lines);
    EXPECT_EQ(anyLineHas(run.lines, end), c.result == 0);

    std::vector<std::wstring> names = testctl::registryValueNames(HKEY_LOCAL_MACHINE, kCache, RegistryView::Bits32);
    std::sort(names.begin(), names.end());
    std::vector<std::wstring> expectedNames;
    for (const CachedValue& value : c.cache) expectedNames.push_back(value.name);
    EXPECT_EQ(names, expectedNames);
    for (const CachedValue& value : c.cache) {
      SCOPED_TRACE(narrow(value.name));
      auto cached = testctl::registryValue(HKEY_LOCAL_MACHINE, kCache, value.name, RegistryView::Bits32);
      ASSERT_TRUE(cached);
      EXPECT_EQ(cached->type, value.type);
      EXPECT_EQ(cached->data, value.bytes);
    }
    EXPECT_FALSE(testctl::registryKeyExists(HKEY_LOCAL_MACHINE, kCache, RegistryView::Bits64))
        << "the cache lives in the 32-bit view";
    EXPECT_EQ(testctl::openRegistryKeys(), 0u);
  }
}

TEST(CacheDeviceDetails, CacheInTheDefaultViewProductIdsFromThe64BitView) {
  struct Case {
    const char* label;
    bool system64;
    REGSAM productIdAccess;
    const char* fault;  // a failing call of the system check
    bool productIdFound;
  };
  const Case cases[] = {
      {"64-bit system", true, 0x20119, nullptr, true},
      {"32-bit system", false, 0x20019, nullptr, true},
      // Taken for a 32-bit system, the 32-bit process reads its own view, which lacks the ids.
      {"64-bit system whose check fails", true, 0x20019, "GetSystemWow64DirectoryW", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    if (!c.system64) testctl::setMachines(IMAGE_FILE_MACHINE_I386, IMAGE_FILE_MACHINE_I386);
    if (c.fault) {
      // One check per product id.
      testctl::armFault(c.fault, 1, ERROR_CALL_NOT_IMPLEMENTED);
      testctl::armFault(c.fault, 2, ERROR_CALL_NOT_IMPLEMENTED);
    }
    seedOs(L"DigitalProductId", kOsProductId);

    EXPECT_EQ(runCacheAction().result, 0u);

    std::vector<testctl::RegistryOpen> opens = testctl::registryOpens();
    ASSERT_EQ(opens.size(), 4u) << "the missing Sid ends the cache read, two product ids, one create";
    EXPECT_EQ(opens[0].subKey, kCache);
    EXPECT_EQ(opens[0].access, static_cast<REGSAM>(KEY_READ));
    for (size_t i = 1; i < 3; ++i) {
      EXPECT_EQ(opens[i].subKey, kProductIds);
      EXPECT_EQ(opens[i].access, c.productIdAccess);
    }
    EXPECT_EQ(opens[3].function, "RegCreateKeyExW");
    EXPECT_EQ(opens[3].subKey, kCache);
    EXPECT_EQ(opens[3].access, static_cast<REGSAM>(0x2001F));
    auto cached = testctl::registryValue(HKEY_LOCAL_MACHINE, kCache, L"DigitalProductId", RegistryView::Bits32);
    ASSERT_EQ(cached.has_value(), c.productIdFound);
    if (cached) {
      EXPECT_EQ(cached->data, kOsProductId);
    }
  }
}

TEST(CacheDeviceDetails, SecondRunFindsTheCacheOfTheFirst) {
  seedOs(L"DigitalProductId", kOsProductId);
  EXPECT_EQ(runCacheAction().result, 0u);
  unsigned lookups = testctl::callCount("LookupAccountNameW");
  ActionRun second = runCacheAction();
  EXPECT_EQ(second.result, 0u);
  expectInOrder(second.lines, {{'E', "Device details are already cached"}});
  EXPECT_EQ(testctl::callCount("LookupAccountNameW"), lookups);
  EXPECT_EQ(testctl::callCount("RegSetValueExW"), 2u) << "only the first run wrote";
}

TEST(CacheDeviceDetails, TheCacheOutlivesARestart) {
  seedOs(L"DigitalProductId", kOsProductId);
  EXPECT_EQ(runCacheAction().result, 0u);
  testctl::reboot();
  unsigned lookups = testctl::callCount("LookupAccountNameW");
  ActionRun afterRestart = runCacheAction();
  EXPECT_EQ(afterRestart.result, 0u);
  expectInOrder(afterRestart.lines, {{'E', "Device details are already cached"}});
  EXPECT_EQ(testctl::callCount("LookupAccountNameW"), lookups);
  auto sid = testctl::registryValue(HKEY_LOCAL_MACHINE, kCache, L"Sid", RegistryView::Bits32);
  ASSERT_TRUE(sid);
  EXPECT_EQ(sid->data, padded(kMachineSid, 32));
}

TEST(CacheDeviceDetails, MigratedCacheOfTheEarlierProductCounts) {
  const std::vector<BYTE> earlierSid = padded(testctl::sidBytes(5, {21, 7, 8, 9}), 32);
  testctl::setRegistryValue(HKEY_LOCAL_MACHINE, kOldDeviceDetails, L"Sid", REG_BINARY, earlierSid,
                            RegistryView::Bits32);
  testctl::setRegistryValue(HKEY_LOCAL_MACHINE, kOldDeviceDetails, L"DigitalProductId", REG_BINARY,
                            kOsProductId, RegistryView::Bits32);
  // The earlier product's key exists without AccessibilityProcess.
  EXPECT_EQ(CA_CopyVpnRegistryData(testctl::openSession()), 13u);

  ActionRun run = runCacheAction();

  EXPECT_EQ(run.result, 0u);
  expectInOrder(run.lines, {{'E', "Device details are already cached"}});
  EXPECT_EQ(testctl::callCount("LookupAccountNameW"), 0u);
  auto sid = testctl::registryValue(HKEY_LOCAL_MACHINE, kCache, L"Sid", RegistryView::Bits32);
  ASSERT_TRUE(sid);
  EXPECT_EQ(sid->data, earlierSid);
}
