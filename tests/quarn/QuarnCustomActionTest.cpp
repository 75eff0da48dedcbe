// The exported action and the frame on simulated installer sessions.
#include "vpn/Installer/Win32/QuarnCustomAction/QuarnCustomAction.h"

#include "logging/DebugLog.h"
#include "logging/LoggerScope.h"
#include "vpn/Installer/Win32/QuarnCustomAction/MsiLogger.h"

#include "testctl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

using testing::ElementsAre;
using testing::IsEmpty;
using testing::MatchesRegex;

namespace {

const char kActionFile[] = "vpn\\\\Installer\\\\Win32\\\\QuarnCustomAction\\\\QuarnCustomAction\\.cpp";

// A four-line message of the action's source file, as the log reader sees it.
std::string actionLine(const std::string& function, const std::string& text) {
  return "Function: " + function + "\nFile: " + kActionFile + "\nLine: [0-9]+\n" + text;
}

bool matches(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

// A scope with the installer-log sink on a fresh session, as inside an action.
class SessionLogging : public testing::Test {
 protected:
  void SetUp() override {
    session_ = testctl::openSession();
    scope_ = std::make_unique<CLoggerScope>(&scopeResult_, new CMsiLogger(session_));
  }
  void TearDown() override { scope_.reset(); }

  MSIHANDLE session_ = 0;
  int scopeResult_ = -1;
  std::unique_ptr<CLoggerScope> scope_;
};

}  // namespace

TEST(CheckArm64, SetsThePropertyOnlyOnANativeArm64Machine) {
  struct Case {
    const char* label;
    bool exportPresent;
    DWORD callFault;  // 0: IsWow64Process2 succeeds
    USHORT nativeMachine;
    DWORD setFault;   // 0: MsiSetPropertyW succeeds
    const wchar_t* property;
  };
  const Case cases[] = {
      {"ARM64", true, 0, IMAGE_FILE_MACHINE_ARM64, 0, L"1"},
      {"x64", true, 0, IMAGE_FILE_MACHINE_AMD64, 0, L""},
      {"x86", true, 0, IMAGE_FILE_MACHINE_I386, 0, L""},
      {"no IsWow64Process2", false, 0, IMAGE_FILE_MACHINE_ARM64, 0, L""},
      {"IsWow64Process2 fails", true, ERROR_INVALID_PARAMETER, IMAGE_FILE_MACHINE_ARM64, 0, L""},
      {"setting fails", true, 0, IMAGE_FILE_MACHINE_ARM64, ERROR_INVALID_HANDLE, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    if (!c.exportPresent) testctl::removeKernel32Export("IsWow64Process2");
    if (c.callFault) testctl::armFault("IsWow64Process2", 1, c.callFault);
    if (c.setFault) testctl::armFault("MsiSetPropertyW", 1, c.setFault);
    testctl::setMachines(IMAGE_FILE_MACHINE_I386, c.nativeMachine);
    MSIHANDLE session = testctl::openSession();

    EXPECT_EQ(CA_CheckARM64(session), 0u);

    EXPECT_EQ(testctl::property(session, L"INSTALL_ARM64"), c.property);
    std::vector<std::string> lines = testctl::infoLines(session);
    ASSERT_EQ(lines.size(), c.setFault ? 3u : 2u);
    EXPECT_TRUE(matches(lines.front(), actionLine("CA_CheckARM64", "Start CA_CheckARM64 action"))) << lines.front();
    EXPECT_TRUE(matches(lines.back(), actionLine("CA_CheckARM64", "End CA_CheckARM64 action"))) << lines.back();
    if (c.setFault) {
      EXPECT_TRUE(matches(lines[1], actionLine("SetInstallerProperty",
                                               "Invoked Function: MsiSetProperty\nReturn Code: 6 \\(0x00000006\\)\n"
                                               "Description: WINDOWS_ERROR_CODE\n")))
          << lines[1];
    }
    EXPECT_EQ(testctl::openRecords(), 0u);
    EXPECT_EQ(testctl::loadedModules(), 0u);
  }
}

TEST(CheckArm64, TwoActionsOnTwoSessionsEachLogThroughTheirOwnSink) {
  MSIHANDLE first = testctl::openSession();
  MSIHANDLE second = testctl::openSession();
  EXPECT_EQ(CA_CheckARM64(first), 0u);
  // The first action's sink is gone: nothing would reach its session now.
  std::string between = "Function: f\nFile: x.cpp\nLine: 1\nbetween";
  EXPECT_EQ(logDebugMessage("f", "x.cpp", 1, 'I', "between"), static_cast<int>(between.size()));
  EXPECT_EQ(testctl::loadedModules(), 0u);
  EXPECT_EQ(CA_CheckARM64(second), 0u);
  for (MSIHANDLE session : {first, second}) {
    std::vector<std::string> lines = testctl::infoLines(session);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(matches(lines[0], actionLine("CA_CheckARM64", "Start CA_CheckARM64 action")));
    EXPECT_TRUE(matches(lines[1], actionLine("CA_CheckARM64", "End CA_CheckARM64 action")));
  }
}

TEST_F(SessionLogging, GetInstallerPropertyReadsCustomActionData) {
  struct Case {
    const char* label;
    const wchar_t* value;  // null: not set
    unsigned faultCall;    // 0: none
    std::wstring expected;
    UINT result;
  };
  const std::wstring longValue = std::wstring(150, L'x') + std::wstring(150, L'\x00e9');
  const Case cases[] = {
      {"not set", nullptr, 0, L"", 0},
      {"empty", L"", 0, L"", 0},
      {"300 characters", longValue.c_str(), 0, longValue, 0},
      {"length query fails", L"C:\\folder", 1, L"", 1603},
      {"read fails", L"C:\\folder", 2, L"", 1603},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MSIHANDLE session = testctl::openSession();
    scope_.reset();
    scope_ = std::make_unique<CLoggerScope>(&scopeResult_, new CMsiLogger(session));
    if (c.value) testctl::setProperty(session, L"CustomActionData", c.value);
    if (c.faultCall) testctl::armFault("MsiGetPropertyW", c.faultCall, ERROR_INVALID_HANDLE);
    std::wstring value = L"stale";
    EXPECT_EQ(GetInstallerProperty(session, value), c.result);
    EXPECT_EQ(value, c.expected);
    std::vector<std::string> lines = testctl::infoLines(session);
    if (c.result == 0) {
      EXPECT_THAT(lines, IsEmpty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_TRUE(matches(lines[0], actionLine("GetInstallerProperty",
                                               "Invoked Function: MsiGetProperty\nReturn Code: 6 \\(0x00000006\\)\n"
                                               "Description: WINDOWS_ERROR_CODE\n")))
          << lines[0];
    }
  }
}

TEST_F(SessionLogging, InstallerShowsTheLineExactlyAsFormatted) {
  testctl::setProperty(session_, L"ProductName", L"Halvesse");
  const char* text = "C:\\a[1]\\[ProductName]\\{[2]} and {x}";
  CMsiLogger logger(session_);
  EXPECT_EQ(logger.log(7, text, "MID_DEBUG_MESSAGE", 1, 'I'), 0);
  ASSERT_EQ(testctl::messages(session_).size(), 1u);
  EXPECT_EQ(testctl::messages(session_)[0].type, INSTALLMESSAGE_INFO);
  EXPECT_EQ(testctl::messages(session_)[0].rendered, text);
}

TEST_F(SessionLogging, EscapingAppliesToTheCutLineAndNeverOverflows) {
  std::string text = std::string(9000, '[');
  CMsiLogger logger(session_);
  logger.log(7, text.c_str(), "MID_DEBUG_MESSAGE", 1, 'I');
  ASSERT_EQ(testctl::messages(session_).size(), 1u);
  EXPECT_EQ(testctl::messages(session_)[0].rendered, std::string(8704, '['));
}

// Under code page 932 a double-byte character's trail byte can be "[", "\\",
// "]", "{" or "}": "デ" is 83 66, "ー" 81 5B, "タ" 83 5E, "ゾ" 83 5D, "ボ"
// 83 7B, "マ" 83 7D, "ソ" 83 5C.
TEST_F(SessionLogging, DoubleByteTextReachesTheLogExactly) {
  testctl::setAnsiCodePage(932);
  testctl::setProperty(session_, L"x", L"INJECTED");
  const std::string cases[] = {
      "Using \"C:\\windows\\temp\\\x83\x66\x81\x5B\x83\x5E\x81\x5B{x}\" as temporary directory",
      "[x] \x83\x5D\x83\x7B\x83\x7D\x83\x5C {[x]} [\x81\x5B]",
  };
  CMsiLogger logger(session_);
  for (const std::string& text : cases) logger.log(7, text.c_str(), "MID_DEBUG_MESSAGE", 1, 'I');
  EXPECT_THAT(testctl::infoLines(session_), ElementsAre(cases[0], cases[1]));
}

// "中" is E4 B8 AD in UTF-8.
TEST_F(SessionLogging, TheLineBoundCutsWholeCharacters) {
  struct Case {
    UINT codePage;
    std::string text;
    std::string logged;
  } cases[] = {
      {932, std::string(8702, 'x') + "\x83\x66", std::string(8702, 'x') + "\x83\x66"},
      {932, std::string(8703, 'x') + "\x83\x66", std::string(8703, 'x')},
      {932, std::string(8703, 'x') + "\x81\x5B]", std::string(8703, 'x')},
      {932, std::string(8701, 'x') + "\x83\x66\x83\x66", std::string(8701, 'x') + "\x83\x66"},
      {CP_UTF8, std::string(8701, 'x') + "\xE4\xB8\xAD", std::string(8701, 'x') + "\xE4\xB8\xAD"},
      {CP_UTF8, std::string(8702, 'x') + "\xE4\xB8\xAD", std::string(8702, 'x')},
      {932, "short line ending in a lead byte \x83", "short line ending in a lead byte "},
      {CP_UTF8, "short line ending in two of three bytes \xE4\xB8", "short line ending in two of three bytes "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(c.text.size() > 8700 ? 8700 : 0));
    MSIHANDLE session = testctl::openSession();
    testctl::setAnsiCodePage(c.codePage);
    CMsiLogger logger(session);
    logger.log(7, c.text.c_str(), "MID_DEBUG_MESSAGE", 1, 'I');
    EXPECT_THAT(testctl::infoLines(session), ElementsAre(c.logged));
  }
}

TEST_F(SessionLogging, MsiLoggerRejectsWhatItCannotWrite) {
  CMsiLogger noSession(0);
  CMsiLogger logger(session_);
  EXPECT_EQ(static_cast<uint32_t>(logger.log(7, nullptr, "n", 1, 'I')), 0xFE000002u);
  EXPECT_EQ(static_cast<uint32_t>(noSession.log(7, "text", "n", 1, 'I')), 0xFE000007u);
  EXPECT_THAT(testctl::messages(session_), IsEmpty());
  EXPECT_EQ(testctl::callCount("MsiCreateRecord"), 0u);

  testctl::armFault("MsiCreateRecord", 1, 0);
  EXPECT_EQ(logger.log(7, "text", "n", 1, 'I'), 0);
  EXPECT_THAT(testctl::messages(session_), IsEmpty());
  EXPECT_EQ(testctl::callCount("MsiCloseHandle"), 0u) << "handle 0 is not closed";
  EXPECT_EQ(testctl::callCount("MsiProcessMessage"), 0u);

  EXPECT_EQ(logger.log(7, "text", "n", 1, 'I'), 0);
  EXPECT_THAT(testctl::infoLines(session_), ElementsAre("text"));
  EXPECT_EQ(testctl::openRecords(), 0u);
}
