#include "NarrowText.h"

#include "PelvarTest.h"

using NarrowTextTest = PelvarTest;

TEST_F(NarrowTextTest, ConvertsWithTheAnsiCodePageSizedByTheConverter) {
  struct Case {
    UINT codePage;
    std::wstring wide;
    std::string narrow;
    UINT threadCodePage = 0;  // the thread's, where it differs from the system's
  } cases[] = {
      {1252, L"C:\\Program Files\\x.inf", "C:\\Program Files\\x.inf"},
      {1252, L"caf\u00e9 \u20ac", "caf\xe9 \x80"},
      {1252, L"\u4e2d", "?"},
      // Three bytes per character under UTF-8: a two-bytes-per-character buffer would cut this.
      {65001, L"\u4e2d\u6587\u8def\u5f84", "\xe4\xb8\xad\xe6\x96\x87\xe8\xb7\xaf\xe5\xbe\x84"},
      {65001, L"", ""},
      // A lone surrogate becomes U+FFFD rather than failing the text.
      {65001, std::wstring(L"a") + wchar_t(0xD800) + L"b", "a\xef\xbf\xbd" "b"},
      // The thread's code page decides the flags, not the system's.
      {1252, L"caf\u00e9", "caf\xc3\xa9", 65001},
      {65001, L"\u0100", "?", 1252},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.narrow);
    testctl::setAnsiCodePage(c.codePage);
    if (c.threadCodePage) testctl::setThreadCodePage(c.threadCodePage);
    EXPECT_EQ(narrowText(c.wide), c.narrow);
  }
}

TEST_F(NarrowTextTest, AFailedConversionGivesAnEmptyText) {
  testctl::armFault("WideCharToMultiByte", 1, ERROR_NO_UNICODE_TRANSLATION);
  EXPECT_EQ(narrowText(L"path"), "");
  testctl::armFault("WideCharToMultiByte", 2, ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(narrowText(L"path"), "");
  EXPECT_EQ(narrowText(L"path"), "path");
}
