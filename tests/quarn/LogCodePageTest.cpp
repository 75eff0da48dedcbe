// Log lines through the installer-log sink in every code-page setting: what
// the installer holds and what its log shows.
#include "logging/DebugLog.h"
#include "logging/LoggerScope.h"
#include "vpn/Common/Utility/Win/NarrowText.h"
#include "vpn/Installer/Win32/QuarnCustomAction/MsiLogger.h"
#include "vpn/Installer/Win32/QuarnCustomAction/QuarnCustomAction.h"

#include "CodePageLines.h"
#include "tests/quarn/FolderTestSupport.h"

#include "testctl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using testing::ElementsAre;

namespace {

const std::string kPrefix = "Function: f\nFile: x.cpp\nLine: 3\n";
const std::wstring kWidePrefix = L"Function: f\nFile: x.cpp\nLine: 3\n";
constexpr size_t kTextBound = kLogTextSize - 1;
constexpr size_t kLineBound = kLogLineSize - 1;

// A session with the installer-log sink installed, as inside an action.
class InstallerLog {
 public:
  InstallerLog() : session_(testctl::openSession()), scope_(&result_, new CMsiLogger(session_)) {
    testctl::setProperty(session_, L"x", L"INJECTED");
  }
  MSIHANDLE session() const { return session_; }

 private:
  MSIHANDLE session_;
  int result_ = -1;
  CLoggerScope scope_;
};

}  // namespace

// The line exactly as made in the thread's code page, with its brackets and
// braces as written, whatever the two code pages are; the log shows it in
// the system's code page.
TEST(LogCodePage, EveryCodePageSettingLogsTheLineAsMade) {
  for (const codepages::Setting& setting : codepages::settings()) {
    codepages::Text all = codepages::textOf(setting.characters);
    size_t textPad = codepages::paddingFor(setting, kTextBound);
    codepages::Text inText = codepages::textOf(codepages::fitting(setting.characters, kTextBound - textPad));
    // The finished line's bound, reached through a long description.
    std::string description(1000, 'd');
    std::string head = kPrefix + "Invoked Function: Call\nReturn Code: 5 (0x00000005)\nDescription: " + description + "\n";
    size_t linePad = codepages::paddingFor(setting, kLineBound - head.size());
    codepages::Text inLine = codepages::textOf(codepages::fitting(setting.characters, kLineBound - head.size() - linePad));
    std::wstring wideHead(head.begin(), head.end());
    struct Form {
      const char* label;
      std::function<void()> log;
      std::string line;    // in the system's code page
      std::wstring shown;  // as the installer holds it
    } forms[] = {
        {"%s path text",
         [&] {
           logDebugMessage("f", "x.cpp", 3, 'I', "Using \"%s\" [x]", narrowText(L"C:\\{x}" + all.wide).c_str());
         },
         kPrefix + "Using \"C:\\{x}" + all.log + "\" [x]", kWidePrefix + L"Using \"C:\\{x}" + all.shown + L"\" [x]"},
        {"%ls argument",
         [&] { logDebugMessage("f", "x.cpp", 3, 'I', "Invalid directory \"%ls\"", (all.wide + L"[x]").c_str()); },
         kPrefix + "Invalid directory \"" + all.log + "[x]\"", kWidePrefix + L"Invalid directory \"" + all.shown + L"[x]\""},
        {"message text cut at its bound",
         [&] { logDebugMessage("f", "x.cpp", 3, 'I', "%s%ls", std::string(textPad, '{').c_str(), all.wide.c_str()); },
         kPrefix + std::string(textPad, '{') + inText.log, kWidePrefix + std::wstring(textPad, L'{') + inText.shown},
        {"finished line cut at its bound",
         [&] {
           logDebugReturnCode("f", "x.cpp", 3, 'E', "Call", 5, description.c_str(), "%s%ls",
                              std::string(linePad, ']').c_str(), all.wide.c_str());
         },
         head + std::string(linePad, ']') + inLine.log, wideHead + std::wstring(linePad, L']') + inLine.shown},
    };
    for (const Form& form : forms) {
      SCOPED_TRACE(std::string(setting.label) + ", " + form.label);
      codepages::apply(setting);
      InstallerLog log;
      form.log();
      EXPECT_THAT(testctl::infoLines(log.session()), ElementsAre(form.line));
      EXPECT_THAT(testctl::wideInfoLines(log.session()), ElementsAre(form.shown));
    }
  }
}

// A folder failure shows its path twice: through "%ls" and in the failure's
// own text, which comes through "%s" with the system's message. All of it
// reaches the log in the code page of the line, with nothing after it lost;
// the message without its closing period and line break.
TEST(LogCodePage, AFolderFailureShowsItsPathAndMessageInTheLinesCodePage) {
  for (const codepages::Setting& setting : codepages::settings()) {
    SCOPED_TRACE(setting.label);
    codepages::apply(setting);
    codepages::Text all = codepages::textOf(setting.characters);
    testctl::seedMessage(testctl::MessageSource::System, ERROR_PATH_NOT_FOUND, L"No " + all.wide + L" [path].\r\n");
    // Nothing can be made below a file.
    testctl::writeFile(L"C:\\Base", "a file");
    MSIHANDLE session = foldertest::sessionFor(L"C:\\Base\\{x}" + all.wide + L"[x]");

    EXPECT_EQ(CA_CreatePrivilegedFolder(session), 1603u);

    std::string path = "C:\\Base\\{x}" + all.log + "[x]";
    std::wstring shownPath = L"C:\\Base\\{x}" + all.shown + L"[x]";
    std::vector<std::string> lines = foldertest::texts(session);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Failed to create \"" + path + "\". filesystem error: create_directories: No " + all.log +
                                " [path] [" + path + "]");
    std::vector<std::wstring> shown = testctl::wideInfoLines(session);
    EXPECT_THAT(shown.back(), testing::EndsWith(L"Failed to create \"" + shownPath +
                                                L"\". filesystem error: create_directories: No " + all.shown +
                                                L" [path] [" + shownPath + L"]"));
  }
}

// A code the system has no message for reads as the C++ library reads it.
TEST(LogCodePage, AFolderFailureWithoutAMessageSaysSo) {
  testctl::writeFile(L"C:\\Base", "a file");
  MSIHANDLE session = foldertest::sessionFor(L"C:\\Base\\New");

  EXPECT_EQ(CA_CreatePrivilegedFolder(session), 1603u);

  EXPECT_EQ(foldertest::texts(session).back(),
            "Failed to create \"C:\\Base\\New\". filesystem error: create_directories: Unknown error code "
            "[C:\\Base\\New]");
}

// Under 65001 a byte that no valid sequence holds is a character of its own:
// a bracket after it is still seen, and a bound keeps it.
TEST(LogCodePage, BrokenUtf8KeepsEveryBracket) {
  testctl::setAnsiCodePage(CP_UTF8);
  InstallerLog log;
  std::vector<std::wstring> expected;
  for (const codepages::BrokenUtf8& row : codepages::brokenUtf8()) {
    logDebugMessage("f", "x.cpp", 3, 'I', "%s", row.bytes.c_str());
    expected.push_back(kWidePrefix + row.shown);
  }
  std::string pad(kTextBound - 2, 'x');
  logDebugMessage("f", "x.cpp", 3, 'I', "%s\xF0[x]", pad.c_str());
  expected.push_back(kWidePrefix + std::wstring(pad.size(), L'x') + L"\uFFFD[");
  // The sink's own cut, for a line that did not come through the core.
  std::string line(kLineBound - 2, 'x');
  CMsiLogger(log.session()).log(7, (line + "\xF0[x]").c_str(), "MID_DEBUG_MESSAGE", 1, 'I');
  expected.push_back(std::wstring(line.size(), L'x') + L"\uFFFD[");
  EXPECT_EQ(testctl::wideInfoLines(log.session()), expected);
}

// A line that cannot be read back in the thread's code page is not written,
// and the sink says why; the next one is.
TEST(LogCodePage, ALineThatCannotBeReadBackIsReportedNotWritten) {
  MSIHANDLE session = testctl::openSession();
  CMsiLogger logger(session);
  testctl::armFault("MultiByteToWideChar", 1, ERROR_NO_UNICODE_TRANSLATION);
  EXPECT_EQ(logger.log(7, "lost", "MID_DEBUG_MESSAGE", 1, 'I'), static_cast<int>(ERROR_NO_UNICODE_TRANSLATION));
  EXPECT_EQ(logger.log(7, "kept", "MID_DEBUG_MESSAGE", 1, 'I'), 0);
  EXPECT_THAT(testctl::infoLines(session), ElementsAre("kept"));
  EXPECT_EQ(testctl::openRecords(), 0u);
}
