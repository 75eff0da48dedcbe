// The formatter of the log lines: the runtime's conversions one at a time,
// wide texts converted here.
#include "logging/LogFormatter.h"
#include "vpn/Common/Utility/Win/NarrowText.h"

#include "FormatterRows.h"

#include <gtest/gtest.h>

TEST(LogFormatter, WritesEachConversionAsTheRuntimeDoesAndWideTextsItself) {
  formatter::expectRows(formatter::variadic<logVsnprintf>, kUnconvertedText);
}

TEST(LogFormatter, RefusesWhatItCannotWrite) { formatter::expectRefusals(formatter::variadic<logVsnprintf>); }
