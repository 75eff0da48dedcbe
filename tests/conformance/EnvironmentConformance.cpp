// The system environment block that the temporary-folder lookup walks.
#include "Conformance.h"

#include <userenv.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

TEST(EnvironmentConformance, TheSystemBlockHoldsNameValueEntriesWithTmpAndTemp) {
  LPVOID block = nullptr;
  ASSERT_TRUE(CreateEnvironmentBlock(&block, nullptr, FALSE)) << GetLastError();
  bool tmp = false;
  bool temp = false;
  for (const WCHAR* entry = static_cast<const WCHAR*>(block); *entry; entry += wcslen(entry) + 1) {
    std::wstring text = entry;
    EXPECT_NE(text.find(L'='), std::wstring::npos);
    tmp = tmp || text.rfind(L"TMP=", 0) == 0;
    temp = temp || text.rfind(L"TEMP=", 0) == 0;
  }
  EXPECT_TRUE(tmp);
  EXPECT_TRUE(temp);
  EXPECT_TRUE(DestroyEnvironmentBlock(block));
}
