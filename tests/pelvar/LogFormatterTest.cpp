// The formatter of the log lines: the runtime's conversions one at a time,
// wide texts converted here.
#include "LogFormatter.h"
#include "NarrowText.h"

#include "FormatterRows.h"

#include <gtest/gtest.h>

#include <cstdarg>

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
  formatter::expectRows(format, kUnconvertedText);
}

TEST(LogFormatter, RefusesWhatItCannotWrite) { formatter::expectRefusals(format); }
