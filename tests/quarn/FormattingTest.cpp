// How log calls build their lines: bounds, formatter failure, threads, paths.
#include "logging/DebugLog.h"
#include "logging/LoggerScope.h"

#include "QuarnTest.h"

#include "testctl.h"

#include <string>
#include <thread>

namespace {

class Formatting : public testing::Test {
 protected:
  void SetUp() override { scope_ = std::make_unique<CLoggerScope>(&result_, sink_); }
  void TearDown() override { scope_.reset(); }

  CapturingLogger* sink_ = new CapturingLogger;
  int result_ = -1;
  std::unique_ptr<CLoggerScope> scope_;
};

const std::string kPrefix = "Function: f\nFile: x.cpp\nLine: 3\n";

}  // namespace

TEST_F(Formatting, MessageLineHasTheFourParts) {
  logDebugMessage("CA_Test", "vpn\\a.cpp", 12, 'I', "Start %s action", "CA_Test");
  ASSERT_EQ(sink_->lines().size(), 1u);
  EXPECT_EQ(sink_->lines()[0].text, "Function: CA_Test\nFile: vpn\\a.cpp\nLine: 12\nStart CA_Test action");
  EXPECT_EQ(sink_->lines()[0].name, "MID_DEBUG_MESSAGE");
  EXPECT_EQ(sink_->lines()[0].severity, 7u);
  EXPECT_EQ(sink_->lines()[0].id, 1u);
}

TEST_F(Formatting, NullFormatGivesAnEmptyText) {
  // The thread's text buffer still holds the line before.
  logDebugMessage("f", "x.cpp", 3, 'I', "%s", "earlier text");
  logDebugMessage("f", "x.cpp", 3, 'I', nullptr);
  EXPECT_EQ(sink_->texts(), (std::vector<std::string>{kPrefix + "earlier text", kPrefix}));
}

TEST_F(Formatting, MessageTextIsCutAt8192Characters) {
  std::string text(9000, 'a');
  logDebugMessage("f", "x.cpp", 3, 'I', "%s", text.c_str());
  EXPECT_EQ(sink_->texts(), std::vector<std::string>{kPrefix + std::string(8192, 'a')});
}

TEST_F(Formatting, ExtraTextIsCutAt8192Characters) {
  std::string extra(9000, 'e');
  logDebugReturnCode("f", "x.cpp", 3, 'E', "Call", 5, "d", "%s", extra.c_str());
  EXPECT_EQ(sink_->texts(), std::vector<std::string>{kPrefix + "Invoked Function: Call\nReturn Code: 5 (0x00000005)\n"
                                                     "Description: d\n" + std::string(8192, 'e')});
}

TEST_F(Formatting, FinishedLineIsCutAt8704Characters) {
  std::string description(1000, 'd');
  std::string extra(9000, 'e');
  logDebugReturnCode("f", "x.cpp", 3, 'E', "Call", 5, description.c_str(), "%s", extra.c_str());
  ASSERT_EQ(sink_->lines().size(), 1u);
  std::string line = sink_->lines()[0].text;
  std::string head = kPrefix + "Invoked Function: Call\nReturn Code: 5 (0x00000005)\nDescription: " + description + "\n";
  ASSERT_EQ(line.size(), 8704u);
  EXPECT_EQ(line.substr(0, head.size()), head);
  EXPECT_EQ(line.substr(head.size()), std::string(8704 - head.size(), 'e'));
}

// "デ" is 83 66 under code page 932: a bound never keeps its lead byte alone.
TEST_F(Formatting, BoundsCutWholeDoubleByteCharacters) {
  testctl::setAnsiCodePage(932);
  logDebugMessage("f", "x.cpp", 3, 'I', "%s\x83\x66", std::string(8191, 'a').c_str());
  std::string description(1000, 'd');
  std::string head = kPrefix + "Invoked Function: Call\nReturn Code: 5 (0x00000005)\nDescription: " + description + "\n";
  std::string extra = std::string(8703 - head.size(), 'e') + "\x83\x66";
  logDebugReturnCode("f", "x.cpp", 3, 'E', "Call", 5, description.c_str(), "%s", extra.c_str());
  ASSERT_EQ(sink_->lines().size(), 2u);
  EXPECT_EQ(sink_->lines()[0].text, kPrefix + std::string(8191, 'a'));
  EXPECT_EQ(sink_->lines()[1].text, head + std::string(8703 - head.size(), 'e'));
}

TEST_F(Formatting, FormatterFailureLeavesNoStaleText) {
  logDebugMessage("f", "x.cpp", 3, 'I', "%s", std::string(5000, 's').c_str());
  // The formatter takes no argument by its position: it fails after "text ".
  logDebugMessage("f", "x.cpp", 3, 'I', "text %1$s", "a");
  logDebugReturnCode("f", "x.cpp", 3, 'E', "Call", 1234, "d", "extra %1$s", "a");
  ASSERT_EQ(sink_->lines().size(), 3u);
  EXPECT_EQ(sink_->lines()[1].text, kPrefix);
  EXPECT_EQ(sink_->lines()[2].text, kPrefix + "Invoked Function: Call\nReturn Code: 1234 (0x000004D2)\nDescription: d\n");
}

TEST_F(Formatting, ThreadsLoggingAtOnceKeepEveryLineIntact) {
  constexpr int kLinesPerThread = 200;
  auto writer = [](char fill) {
    std::string text(8000, fill);
    for (int i = 0; i < kLinesPerThread; ++i) logDebugMessage("f", "x.cpp", 3, 'I', "%s", text.c_str());
  };
  std::thread first(writer, 'a');
  std::thread second(writer, 'b');
  first.join();
  second.join();
  auto lines = sink_->texts();
  ASSERT_EQ(lines.size(), 2u * kLinesPerThread);
  for (const std::string& line : lines) {
    ASSERT_TRUE(line == kPrefix + std::string(8000, 'a') || line == kPrefix + std::string(8000, 'b'))
        << line.substr(0, 80);
  }
}

TEST_F(Formatting, SourceLocationIsTheRepositoryPathWithBackslashes) {
  int line = __LINE__ + 1;
  logDebugMessage("f", SOURCE_LOCATION, 'I', "here");
  EXPECT_EQ(sink_->texts(), std::vector<std::string>{"Function: f\nFile: tests\\quarn\\FormattingTest.cpp\nLine: " +
                                                     std::to_string(line) + "\nhere"});
}

TEST_F(Formatting, CatalogMessageWithItsOwnArguments) {
  logCatalogMessage(3028, 'E', "user", 2);
  ASSERT_EQ(sink_->lines().size(), 1u);
  EXPECT_EQ(sink_->lines()[0].text,
            "Memory Leak! The user execution context acquisition count is 2 when it should be zero.");
  EXPECT_EQ(sink_->lines()[0].severity, 3u);
}
