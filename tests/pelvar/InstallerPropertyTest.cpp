#include "InstallerProperty.h"

#include "PelvarTest.h"

#include <gmock/gmock.h>

using testing::ElementsAre;
using testing::IsEmpty;

using InstallerPropertyTest = PelvarTest;

TEST_F(InstallerPropertyTest, ReadsTheWholeValueUpToItsFirstNul) {
  struct Case {
    std::wstring stored;
    std::wstring read;
  } cases[] = {
      {L"C:\\drv\\x.inf|drv", L"C:\\drv\\x.inf|drv"},
      {L"", L""},
      {std::wstring(10000, L'v'), std::wstring(10000, L'v')},
      {std::wstring(L"before\0after", 12), L"before"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.stored.size()));
    setActionData(c.stored);
    std::wstring value = L"stale";
    EXPECT_EQ(getInstallerProperty(session_, value), 0u);
    EXPECT_EQ(value, c.read);
  }
  EXPECT_THAT(lines(), IsEmpty());
}

TEST_F(InstallerPropertyTest, FailuresGive1603WithTheInstallersCode) {
  struct Case {
    const char* name;
    unsigned failingCall;
    DWORD error;
    bool validHandle;
    const char* line;
  } cases[] = {
      {"invalid handle", 0, 0, false, "MsiGetPropertyW error 6"},
      {"first call fails", 1, ERROR_INVALID_HANDLE, true, "MsiGetPropertyW error 6"},
      {"second call wants more again", 2, ERROR_MORE_DATA, true, "MsiGetPropertyW error 234"},
      {"second call fails", 2, ERROR_INVALID_PARAMETER, true, "MsiGetPropertyW error 87"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testctl::reset();
    MSIHANDLE h = c.validHandle ? testctl::openSession() : 0x4242;
    if (c.validHandle) testctl::setProperty(h, L"CustomActionData", L"x.inf|drv");
    if (c.failingCall) testctl::armFault("MsiGetPropertyW", c.failingCall, c.error);
    std::wstring value;
    EXPECT_EQ(getInstallerProperty(h, value), 1603u);
    EXPECT_EQ(value, L"");
    if (c.validHandle) {
      EXPECT_THAT(testctl::infoLines(h), ElementsAre(c.line));
    }
  }
}
