#include "logging/BoundedString.h"

#include <gtest/gtest.h>

#include "testctl.h"

#include <cstring>
#include <string>

TEST(BoundedString, CopyCutsAndReportsTheCappedLength) {
  struct Case {
    const char* source;
    uint32_t size;
    const char* expected;  // destination afterwards ("#####" untouched)
    uint32_t result;
  };
  const Case cases[] = {
      {"abcdef", 4, "abc", 4},
      {"abcdef", 0, "#####", 0},
      {nullptr, 4, "#####", 0},
      {"ab", 4, "ab", 2},
      {"abc", 4, "abc", 3},
      {"abcd", 4, "abc", 4},
      {"", 4, "", 0},
  };
  for (const Case& c : cases) {
    char destination[6] = "#####";
    EXPECT_EQ(boundedStrCopy(destination, c.source, c.size), c.result) << (c.source ? c.source : "null");
    EXPECT_STREQ(destination, c.expected) << (c.source ? c.source : "null") << " into " << c.size;
  }
}

TEST(BoundedString, LengthStopsAtZeroOrMax) {
  EXPECT_EQ(boundedStrLen(nullptr, 10), 0u);
  EXPECT_EQ(boundedStrLen("abc", 0), 0u);
  EXPECT_EQ(boundedStrLen("abc", 2), 2u);
  EXPECT_EQ(boundedStrLen("abc", 10), 3u);
}

// Under code page 932 "デ" is 83 66 and "ー" 81 5B; 0xB1 is a half-width
// katakana, a single byte; "中" is E4 B8 AD in UTF-8. 932's lead bytes are
// 81..9F and E0..FC. A cut keeps whole characters only.
TEST(BoundedString, FormattingCutsToSizeMinusOneAndReturnsTheSize) {
  struct Case {
    const char* text;
    uint32_t size;
    const char* expected;
    int result;
    UINT codePage = 1252;
  };
  const Case cases[] = {
      {"abcd", 4, "abc", 4},
      {"abcd", 5, "abcd", 4},
      {"abcde", 4, "abc", 4},
      {"abc", 4, "abc", 3},
      {"", 4, "", 0},
      {"ab\x83\x66", 5, "ab\x83\x66", 4, 932},
      {"ab\x83\x66", 4, "ab", 4, 932},
      {"abc\x83\x66", 4, "abc", 4, 932},
      {"a\x81\x5B\x81\x5B", 5, "a\x81\x5B", 5, 932},
      {"\x81\x5B\x81\x5B", 4, "\x81\x5B", 4, 932},
      {"ab\xB1\xB1", 4, "ab\xB1", 4, 932},
      {"ab\x83\x66", 4, "ab\x83", 4, 1252},
      {"a\xE4\xB8\xAD", 4, "a", 4, CP_UTF8},
      {"a\xE4\xB8\xAD", 5, "a\xE4\xB8\xAD", 4, CP_UTF8},
      {"abc\x9F\x40", 5, "abc", 5, 932},
      {"abc\xE0\x40", 5, "abc", 5, 932},
      {"abc\xFC\x40", 5, "abc", 5, 932},
      {"a\xC2\xA9" "b", 4, "a\xC2\xA9", 4, CP_UTF8},
      {"ab\xC2\xA9", 4, "ab", 4, CP_UTF8},
      {"abc\xDF\xBF", 5, "abc", 5, CP_UTF8},
      {"ab\xE0\xA0\x80", 5, "ab", 5, CP_UTF8},
      {"ab\xEF\xBF\xBF", 5, "ab", 5, CP_UTF8},
      {"a\xF0\x9F\x98\x80" "b", 6, "a\xF0\x9F\x98\x80", 6, CP_UTF8},
      {"ab\xF0\x9F\x98\x80", 6, "ab", 6, CP_UTF8},
      {"ab\xF4\x8F\xBF\xBF", 6, "ab", 6, CP_UTF8},
  };
  for (const Case& c : cases) {
    testctl::setAnsiCodePage(c.codePage);
    char buffer[8];
    std::memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(boundedSnprintf(buffer, c.size, "%s", c.text), c.result) << c.text << " into " << c.size;
    EXPECT_STREQ(buffer, c.expected) << c.text << " into " << c.size;
    EXPECT_EQ(buffer[c.size], '#') << "nothing written past the size";
  }
}

TEST(BoundedString, FormattingWithoutBufferSizeOrFormatLeavesTheBuffer) {
  char buffer[4] = "xyz";
  EXPECT_EQ(boundedSnprintf(buffer, 0, "%s", "a"), 0);
  EXPECT_EQ(boundedSnprintf(nullptr, 4, "%s", "a"), 4);
  EXPECT_EQ(boundedSnprintf(buffer, 4, nullptr), 4);
  EXPECT_STREQ(buffer, "xyz");
}

// A format the formatter cannot write (an argument by position, a count
// written back) fails after it may already have written "x": nothing of
// it stays, and nothing is written through the argument.
TEST(BoundedString, FormatterFailureLeavesAnEmptyText) {
  char buffer[16];
  std::strcpy(buffer, "stale text");
  EXPECT_EQ(boundedSnprintf(buffer, sizeof(buffer), "x%1$s", "a"), 16);
  EXPECT_STREQ(buffer, "");
  std::strcpy(buffer, "stale text");
  int count = -7;
  EXPECT_EQ(boundedSnprintf(buffer, sizeof(buffer), "x%n", &count), 16);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(count, -7);
}
