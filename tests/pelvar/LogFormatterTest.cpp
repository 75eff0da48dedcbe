// The formatter of the log lines: the runtime's conversions one at a time,
// wide texts converted here.
#include "LogFormatter.h"
#include "NarrowText.h"

#include "FormatterRows.h"

#include <gtest/gtest.h>

#include "testctl.h"

#include <cstring>
#include <string>

namespace {

int format(char* buffer, size_t size, const char* text, ...) {
  va_list args;
  va_start(args, text);
  int result = logVsnprintf(buffer, size, text, args);
  va_end(args);
  return result;
}

}  // namespace

TEST(LogFormatter, WritesEachConversionAsTheRuntimeDoesAndWideTextsItself) {
  for (const formatter::Row& row : formatter::rows(kUnconvertedText)) {
    SCOPED_TRACE(row.label);
    testctl::reset();
    testctl::setAnsiCodePage(row.codePage);
    char buffer[400];
    std::strcpy(buffer, formatter::kUntouched);
    EXPECT_EQ(row.call(format, buffer, sizeof buffer), row.result);
    EXPECT_EQ(std::string(buffer), row.text);
  }
}

TEST(LogFormatter, RefusesWhatItCannotWrite) {
  for (const auto& [label, call] : formatter::refusals()) {
    SCOPED_TRACE(label);
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(call(format, buffer, sizeof buffer), -1);
    EXPECT_NE(std::memchr(buffer, '\0', sizeof buffer), nullptr) << "still terminated";
  }
}
