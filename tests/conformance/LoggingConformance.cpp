// The logging core against the message tables of the machine: a system
// code, a wininet code and a product code get their descriptions.
#include "logging/BoundedString.h"
#include "logging/DebugLog.h"
#include "logging/ILogger.h"
#include "logging/LoggerScope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class CapturingSink : public ILogger {
 public:
  explicit CapturingSink(std::vector<std::string>& lines) : lines_(lines) {}
  int log(uint32_t, const char* text, const char*, uint32_t, int) override {
    lines_.push_back(text);
    return 0;
  }

 private:
  std::vector<std::string>& lines_;
};

std::string descriptionOf(const std::string& line) {
  size_t start = line.find("\nDescription: ");
  if (start == std::string::npos) return {};
  start += 14;
  size_t end = line.rfind('\n');
  return end > start ? line.substr(start, end - start) : std::string();
}

}  // namespace

TEST(LoggingConformance, CodesGetTheirMessageTextsAndTableNames) {
  std::vector<std::string> lines;
  int result = -1;
  {
    CLoggerScope scope(&result, new CapturingSink(lines));
    logDebugReturnCode("f", "x.cpp", 1, 'E', "Call", ERROR_ACCESS_DENIED, nullptr, nullptr);
    logDebugReturnCode("f", "x.cpp", 1, 'E', "Call", 0x00FD2EE2, nullptr, nullptr);
    logDebugReturnCode("f", "x.cpp", 1, 'E', "Call", static_cast<int>(0xFE01000Cu), nullptr, nullptr);
  }
  EXPECT_EQ(result, 0) << "both message modules load";
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) {
    EXPECT_NE(descriptionOf(line), "") << line;
    EXPECT_NE(descriptionOf(line), "WINDOWS_ERROR_CODE") << line;
  }
  EXPECT_NE(lines[0].find("Return Code: 5 (0x00000005)"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("Return Code: 12002 (0x00002EE2)"), std::string::npos) << lines[1];
  EXPECT_EQ(descriptionOf(lines[2]), "EVENT_ERROR_WAIT_TIMEOUT:A wait on an event or a list of events timed out.");
}

// The C runtime's bounded formatter behind the log lines cuts the same way here.
TEST(LoggingConformance, BoundedFormattingCutsToSizeMinusOne) {
  char buffer[8];
  EXPECT_EQ(boundedSnprintf(buffer, 4, "%s", "abcd"), 4);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(boundedSnprintf(buffer, 5, "%s", "abcd"), 4);
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(boundedSnprintf(buffer, 4, "%s%ls", "ab", L"cde"), 4);
  EXPECT_STREQ(buffer, "abc");
}

// The runtime never sees a wide text: it is converted like the narrow path
// texts, in the thread's code page (1252 on a test machine), where the
// runtime's own conversion would end it at its first character outside
// Latin-1.
TEST(LoggingConformance, WideTextsAreConvertedInTheThreadsCodePage) {
  char buffer[32];
  EXPECT_EQ(boundedSnprintf(buffer, sizeof buffer, "%ls|%lc|%5ls", L"caf\u00e9 \u4e2d!", L'\u0142', L"\u00e9"), 15);
  EXPECT_STREQ(buffer, "caf\xE9 ?!|?|    \xE9");
}
