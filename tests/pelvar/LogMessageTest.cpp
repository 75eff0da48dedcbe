#include "LogMessage.h"

#include "PelvarTest.h"

#include <gmock/gmock.h>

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

TEST_F(LogMessageTest, AFailedFormatterSendsAnEmptyLine) {
  // The C locale cannot convert this wide text, so the formatter fails after
  // it may already have written "prefix ".
  logMessage(session_, "prefix %ls", L"\x4e2d\x6587");
  EXPECT_THAT(lines(), ElementsAre(""));
}
