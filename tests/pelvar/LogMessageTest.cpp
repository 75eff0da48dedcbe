#include "LogMessage.h"

#include "CodePageLines.h"
#include "NarrowText.h"
#include "PelvarTest.h"

#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

using testing::ElementsAre;
using testing::IsEmpty;

using LogMessageTest = PelvarTest;

TEST_F(LogMessageTest, HandleZeroGoesToTheDebuggerOnly) {
  logMessage(0, "Start %s action", "CA_DriverInstall");
  EXPECT_THAT(testctl::debugOutput(), ElementsAre("Start CA_DriverInstall action"));
  EXPECT_THAT(testctl::messages(session_), IsEmpty());
}

TEST_F(LogMessageTest, ValidHandleSendsExactlyOneInfoMessage) {
  logMessage(session_, "error %d for %ls", 5, L"drv");
  ASSERT_EQ(testctl::messages(session_).size(), 1u);
  EXPECT_EQ(testctl::messages(session_)[0].type, INSTALLMESSAGE_INFO);
  EXPECT_EQ(testctl::messages(session_)[0].rendered, "error 5 for drv");
  EXPECT_THAT(testctl::debugOutput(), IsEmpty());
  EXPECT_EQ(testctl::openRecords(), 0u);
}

TEST_F(LogMessageTest, LinesAreCutAfter254Characters) {
  struct Case {
    size_t length;
    size_t logged;
  } cases[] = {{253, 253}, {254, 254}, {255, 254}, {1000, 254}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    testctl::reset();
    MSIHANDLE h = testctl::openSession();
    std::string text(c.length, 'x');
    text[0] = 'A';
    logMessage(h, "%s", text.c_str());
    logMessage(0, "%s", text.c_str());
    EXPECT_THAT(testctl::infoLines(h), ElementsAre(text.substr(0, c.logged)));
    EXPECT_THAT(testctl::debugOutput(), ElementsAre(text.substr(0, c.logged)));
  }
}

TEST_F(LogMessageTest, AFailedRecordLosesTheLineQuietly) {
  testctl::armFault("MsiCreateRecord", 1, 0);
  logMessage(session_, "lost");
  logMessage(session_, "kept");
  EXPECT_THAT(lines(), ElementsAre("kept"));
  EXPECT_EQ(testctl::openRecords(), 0u);
}

TEST_F(LogMessageTest, ALineThatCannotBeReadBackIsLostQuietly) {
  testctl::armFault("MultiByteToWideChar", 1, ERROR_NO_UNICODE_TRANSLATION);
  logMessage(session_, "lost");
  logMessage(session_, "kept");
  EXPECT_THAT(lines(), ElementsAre("kept"));
  EXPECT_EQ(testctl::openRecords(), 0u);
}

TEST_F(LogMessageTest, ARefusedMessageStillClosesItsRecord) {
  testctl::armFault("MsiProcessMessage", 1, 0);
  logMessage(session_, "refused");
  EXPECT_THAT(lines(), IsEmpty());
  EXPECT_EQ(testctl::openRecords(), 0u);
}

TEST_F(LogMessageTest, TemplateCharactersShowAsFormatted) {
  // Unescaped, the installer would put property x's value in place of "[x]".
  testctl::setProperty(session_, L"x", L"INJECTED");
  const char* cases[] = {"Invalid parameter C:\\Pkg\\{1A2B}\\[x].inf", "[1] {[x]} ]][[ {}", "plain line"};
  for (const char* text : cases) logMessage(session_, "%s", text);
  EXPECT_THAT(lines(), ElementsAre(cases[0], cases[1], cases[2]));
  EXPECT_EQ(testctl::messages(session_)[2].sent, "plain line");
}

TEST_F(LogMessageTest, EscapingDoesNotCountTowardsTheBound) {
  std::string text(254, '{');
  logMessage(session_, "%s", text.c_str());
  EXPECT_THAT(lines(), ElementsAre(text));
}

// Under code page 932 a double-byte character's trail byte can be "[", "\\",
// "]", "{" or "}": "デ" is 83 66, "ー" 81 5B, "タ" 83 5E, "ゾ" 83 5D, "ボ"
// 83 7B, "マ" 83 7D, "ソ" 83 5C.
const std::string kDe = "\x83\x66", kBar = "\x81\x5B", kTa = "\x83\x5E";
const std::string kZo = "\x83\x5D", kBo = "\x83\x7B", kMa = "\x83\x7D", kSo = "\x83\x5C";

TEST_F(LogMessageTest, DoubleByteTextReachesTheLogExactly) {
  testctl::setAnsiCodePage(932);
  testctl::setProperty(session_, L"x", L"INJECTED");
  const std::string cases[] = {
      "C:\\windows\\temp\\" + kDe + kBar + kTa + kBar + "{x}",
      "[x] " + kZo + kBo + kMa + kSo + " {[x]} [" + kBar + "]",
      kBar + kBar + "[1]" + kBar,
  };
  for (const std::string& text : cases) logMessage(session_, "%s", text.c_str());
  EXPECT_THAT(lines(), ElementsAre(cases[0], cases[1], cases[2]));
}

TEST_F(LogMessageTest, TheBoundCutsWholeCharacters) {
  // "中" is E4 B8 AD in UTF-8; 932 has lead bytes 81..9F and E0..FC.
  const std::string kMiddle = "\xE4\xB8\xAD";
  struct Case {
    const char* label;
    std::string text;
    std::string logged;
    UINT codePage = 932;
  } cases[] = {
      {"fits exactly", std::string(252, 'x') + kDe, std::string(252, 'x') + kDe},
      {"its trail byte would be cut", std::string(253, 'x') + kDe, std::string(253, 'x')},
      {"a trail byte that is a bracket", std::string(253, 'x') + kBar + "y", std::string(253, 'x')},
      {"one byte too many", std::string(251, 'x') + kDe + kDe, std::string(251, 'x') + kDe},
      {"double-byte only", [] { std::string t; for (int i = 0; i < 128; ++i) t += kBar; return t; }(),
       [] { std::string t; for (int i = 0; i < 127; ++i) t += kBar; return t; }()},
      {"shifted by one", [] { std::string t = "x"; for (int i = 0; i < 128; ++i) t += kBar; return t; }(),
       [] { std::string t = "x"; for (int i = 0; i < 126; ++i) t += kBar; return t; }()},
      {"half-width katakana are single bytes", std::string(253, 'x') + "\xB1\xB2", std::string(253, 'x') + "\xB1"},
      {"last lead byte of the first range", std::string(253, 'x') + "\x9F\x40", std::string(253, 'x')},
      {"first lead byte of the second range", std::string(253, 'x') + "\xE0\x40", std::string(253, 'x')},
      {"last lead byte of the second range", std::string(253, 'x') + "\xFC\x40", std::string(253, 'x')},
      {"UTF-8 two bytes fit exactly", std::string(252, 'x') + "\xC2\xA9", std::string(252, 'x') + "\xC2\xA9", CP_UTF8},
      {"UTF-8 two bytes cut", std::string(253, 'x') + "\xDF\xBF", std::string(253, 'x'), CP_UTF8},
      {"UTF-8 first three-byte lead", std::string(252, 'x') + "\xE0\xA0\x80", std::string(252, 'x'), CP_UTF8},
      {"UTF-8 last three-byte lead", std::string(252, 'x') + "\xEF\xBF\xBF", std::string(252, 'x'), CP_UTF8},
      {"UTF-8 four bytes fit exactly", std::string(250, 'x') + "\xF0\x9F\x98\x80",
       std::string(250, 'x') + "\xF0\x9F\x98\x80", CP_UTF8},
      {"UTF-8 four bytes cut after three", std::string(251, 'x') + "\xF0\x9F\x98\x80", std::string(251, 'x'), CP_UTF8},
      {"UTF-8 highest four-byte lead", std::string(251, 'x') + "\xF4\x8F\xBF\xBF", std::string(251, 'x'), CP_UTF8},
      {"UTF-8 fits exactly", std::string(251, 'x') + kMiddle, std::string(251, 'x') + kMiddle, CP_UTF8},
      {"UTF-8 cut after one byte", std::string(253, 'x') + kMiddle, std::string(253, 'x'), CP_UTF8},
      {"UTF-8 cut after two bytes", std::string(252, 'x') + kMiddle, std::string(252, 'x'), CP_UTF8},
      {"single bytes in 1252", std::string(253, 'x') + kDe, std::string(253, 'x') + "\x83", 1252},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    testctl::setAnsiCodePage(c.codePage);
    MSIHANDLE h = testctl::openSession();
    logMessage(h, "%s", c.text.c_str());
    logMessage(0, "%s", c.text.c_str());
    EXPECT_THAT(testctl::infoLines(h), ElementsAre(c.logged));
    EXPECT_THAT(testctl::debugOutput(), ElementsAre(c.logged));
  }
}

TEST_F(LogMessageTest, AFailedFormatterSendsAnEmptyLine) {
  // The formatter takes no argument by its position and writes no count
  // back: it fails after "prefix ".
  int count = -7;
  logMessage(session_, "prefix %1$s", "a");
  logMessage(session_, "prefix %n", &count);
  logMessage(0, "prefix %1$s", "a");
  EXPECT_THAT(lines(), ElementsAre("", ""));
  EXPECT_THAT(testctl::debugOutput(), ElementsAre(""));
  EXPECT_EQ(count, -7);
}

// What reaches the installer in each code-page setting: the line exactly as
// made in the thread's code page, with its brackets and braces as written;
// the log shows it in the system's code page.
TEST_F(LogMessageTest, EveryCodePageSettingLogsTheLineAsMade) {
  for (const codepages::Setting& setting : codepages::settings()) {
    size_t pad = codepages::paddingFor(setting, kMaxLogLine);
    codepages::Text all = codepages::textOf(setting.characters);
    codepages::Text kept = codepages::textOf(codepages::fitting(setting.characters, kMaxLogLine - pad));
    struct Form {
      const char* label;
      std::function<void(MSIHANDLE)> log;
      std::string line;     // in the system's code page
      std::wstring shown;   // as the installer holds it
      std::string debugger; // in the thread's code page
    } forms[] = {
        {"%s path text",
         [&](MSIHANDLE h) { logMessage(h, "Skipping \"%s\" [x]", narrowText(L"C:\\{x}" + all.wide).c_str()); },
         "Skipping \"C:\\{x}" + all.log + "\" [x]", L"Skipping \"C:\\{x}" + all.shown + L"\" [x]",
         "Skipping \"C:\\{x}" + all.thread + "\" [x]"},
        {"%ls argument",
         [&](MSIHANDLE h) { logMessage(h, "Successfully uninstalled service %ls", (L"svc" + all.wide + L"{x}").c_str()); },
         "Successfully uninstalled service svc" + all.log + "{x}",
         L"Successfully uninstalled service svc" + all.shown + L"{x}",
         "Successfully uninstalled service svc" + all.thread + "{x}"},
        {"line cut at its bound",
         [&](MSIHANDLE h) { logMessage(h, "%s%ls", std::string(pad, '[').c_str(), all.wide.c_str()); },
         std::string(pad, '[') + kept.log, std::wstring(pad, L'[') + kept.shown, std::string(pad, '[') + kept.thread},
    };
    for (const Form& form : forms) {
      SCOPED_TRACE(std::string(setting.label) + ", " + form.label);
      codepages::apply(setting);
      MSIHANDLE h = testctl::openSession();
      testctl::setProperty(h, L"x", L"INJECTED");
      form.log(h);
      form.log(0);
      EXPECT_THAT(testctl::infoLines(h), ElementsAre(form.line));
      EXPECT_THAT(testctl::wideInfoLines(h), ElementsAre(form.shown));
      EXPECT_THAT(testctl::debugOutput(), ElementsAre(form.debugger));
    }
  }
}

// Under 65001 a byte that no valid sequence holds is a character of its own:
// a bracket after it is still seen, and a bound keeps it.
TEST_F(LogMessageTest, BrokenUtf8KeepsEveryBracket) {
  testctl::setAnsiCodePage(CP_UTF8);
  testctl::setProperty(session_, L"x", L"INJECTED");
  std::vector<std::wstring> expected;
  for (const codepages::BrokenUtf8& row : codepages::brokenUtf8()) {
    logMessage(session_, "%s", row.bytes.c_str());
    expected.push_back(row.shown);
  }
  // At the bound: the broken lead byte and the bracket after it both fit.
  std::string pad(kMaxLogLine - 2, 'x');
  logMessage(session_, "%s\xF0[x]", pad.c_str());
  expected.push_back(std::wstring(pad.size(), L'x') + L"\uFFFD[");
  EXPECT_EQ(testctl::wideInfoLines(session_), expected);
}
