// Ordinal comparison of image paths, with and without regard to case.
#include "Conformance.h"

#include <stringapiset.h>

#include <gtest/gtest.h>

TEST(StringsConformance, OrdinalComparisonFoldsCaseOnlyWhenAsked) {
  struct Case {
    const wchar_t* left;
    const wchar_t* right;
    BOOL ignoreCase;
    int result;
  } cases[] = {
      {L"C:\\Program Files\\Agent.exe", L"c:\\program files\\AGENT.EXE", TRUE, CSTR_EQUAL},
      {L"C:\\Program Files\\Agent.exe", L"c:\\program files\\AGENT.EXE", FALSE, CSTR_LESS_THAN},
      {L"C:\\Caf\u00c9\\a.exe", L"c:\\caf\u00e9\\A.EXE", TRUE, CSTR_EQUAL},
      {L"C:\\a", L"C:\\a.exe", TRUE, CSTR_LESS_THAN},
      {L"C:\\b", L"C:\\a.exe", TRUE, CSTR_GREATER_THAN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareStringOrdinal(c.left, -1, c.right, -1, c.ignoreCase), c.result) << c.ignoreCase;
  }
  // Counts limit the comparison to the first characters.
  EXPECT_EQ(CompareStringOrdinal(L"C:\\a.exe", 4, L"C:\\a.dll", 4, FALSE), CSTR_EQUAL);
}
