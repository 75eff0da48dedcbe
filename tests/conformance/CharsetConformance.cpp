// Character conversion with code page 1252 and UTF-8.
#include "Conformance.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string toNarrow(UINT codePage, const std::wstring& wide, BOOL* usedDefault = nullptr) {
  int size = WideCharToMultiByte(codePage, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                 usedDefault);
  std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
  WideCharToMultiByte(codePage, 0, wide.c_str(), static_cast<int>(wide.size()), out.data(), size, nullptr, usedDefault);
  return out;
}

TEST(CharsetConformance, Cp1252MapsItsCharactersAndDefaultsTheRest) {
  BOOL usedDefault = TRUE;
  EXPECT_EQ(toNarrow(1252, L"caf\u00e9 \u20ac", &usedDefault), "caf\xe9 \x80");
  EXPECT_FALSE(usedDefault);
  EXPECT_EQ(toNarrow(1252, L"\u4e2d\u6587", &usedDefault), "??");
  EXPECT_TRUE(usedDefault);
}

TEST(CharsetConformance, Utf8NeedsUpToThreeBytesPerCharacter) {
  EXPECT_EQ(toNarrow(CP_UTF8, L"\u4e2d\u00e9a"), "\xe4\xb8\xad\xc3\xa9" "a");
}

TEST(CharsetConformance, ATooSmallBufferFailsWith122) {
  char buffer[2];
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(1252, 0, L"abc", 3, buffer, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(CharsetConformance, ACountOfMinusOneIncludesTheTerminator) {
  EXPECT_EQ(WideCharToMultiByte(1252, 0, L"abc", -1, nullptr, 0, nullptr, nullptr), 4);
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", -1, nullptr, 0), 4);
}

TEST(CharsetConformance, InvalidUtf8FailsOnlyWhenAsked) {
  wchar_t buffer[8];
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xff", 2, buffer, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xff", 2, buffer, 8), 2);
  EXPECT_EQ(buffer[1], static_cast<wchar_t>(0xFFFD));
}

TEST(CharsetConformance, Cp1252ReadsBackToTheSameCharacters) {
  wchar_t buffer[4];
  ASSERT_EQ(MultiByteToWideChar(1252, 0, "\x80\xe9\x81", 3, buffer, 4), 3);
  EXPECT_EQ(buffer[0], static_cast<wchar_t>(0x20AC));
  EXPECT_EQ(buffer[1], static_cast<wchar_t>(0xE9));
  EXPECT_EQ(buffer[2], static_cast<wchar_t>(0x81));
}

}  // namespace
