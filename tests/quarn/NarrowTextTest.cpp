// Wide text in the thread's ANSI code page, as the log lines and the texts
// that leave the process take it.
#include <windows.h>

#include "vpn/Common/Utility/Win/NarrowText.h"

#include "testctl.h"

#include <gtest/gtest.h>

#include <string>

TEST(NarrowText, TheThreadsCodePageDecidesAndEveryCharacterConverts) {
  struct Case {
    const char* label;
    UINT systemCodePage;
    UINT threadCodePage;
    std::wstring wide;
    std::string narrow;
  } cases[] = {
      {"1252", 1252, 1252, L"caf\u00e9 \u20ac", "caf\xe9 \x80"},
      {"a full-width bracket is no bracket", 1252, 1252, L"\uff3bx\uff3d", "?x?"},
      {"a lone surrogate under UTF-8", 65001, 65001, std::wstring(L"a") + wchar_t(0xD800) + L"b",
       "a\xef\xbf\xbd"
       "b"},
      {"UTF-8 only in the thread", 1252, 65001, L"caf\u00e9", "caf\xc3\xa9"},
      {"UTF-8 only in the system", 65001, 1252, L"\u0100", "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    testctl::setSystemCodePage(c.systemCodePage);
    testctl::setThreadCodePage(c.threadCodePage);
    EXPECT_EQ(narrowText(c.wide), c.narrow);
    std::string narrow = "stale";
    EXPECT_EQ(convertToNarrowText(c.wide, narrow), 0);
    EXPECT_EQ(narrow, c.narrow);
  }
}
