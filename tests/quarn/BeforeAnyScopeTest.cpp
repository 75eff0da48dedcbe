// Runs in a process of its own: the first scope attaches the error-name
// table for the rest of the process.
#include "logging/DebugLog.h"

#include <gtest/gtest.h>

#include <string>

TEST(BeforeAnyScope, ProductCodesAreUnknownAndLinesGoNowhere) {
  std::string expected =
      "Function: f\nFile: x.cpp\nLine: 1\nInvoked Function: Call\nReturn Code: -24379382 (0xFE8C000A)\n"
      "Description: unknown\n";
  int result = logDebugReturnCode("f", "x.cpp", 1, 'E', "Call", static_cast<int>(0xFE8C000Au), nullptr, nullptr);
  EXPECT_EQ(result, static_cast<int>(expected.size())) << "without a sink the call returns the line's length";
}
