// Character conversion with code page 1252, UTF-8 and the double-byte code
// page 932 (named explicitly: the ANSI code page of a test machine is not 932).
#include "Conformance.h"

#include <gtest/gtest.h>

#include <cstring>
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

// Code page 932: single bytes for ASCII and the half-width katakana, two
// bytes for the rest, whose trail byte may be an ASCII bracket or brace.
TEST(CharsetConformance, Cp932WritesAndReadsItsCharacters) {
  struct Case {
    const wchar_t* wide;
    const char* bytes;
  } cases[] = {
      {L"a[\\]{}", "a[\\]{}"},
      {L"\uFF61\uFF71\uFF9F", "\xA1\xB1\xDF"},              // half-width katakana
      {L"\u30FC", "\x81\x5B"},                                // the long-vowel mark
      {L"\u30C7\u30FC\u30BF\u30FC", "\x83\x66\x81\x5B\x83\x5E\x81\x5B"},
      {L"\u30BC\u30BD\u30BE\u30DC\u30DE", "\x83\x5B\x83\x5C\x83\x5D\x83\x7B\x83\x7D"},
      {L"\u30A1\u30DF\u30E0\u30F6", "\x83\x40\x83\x7E\x83\x80\x83\x96"},  // the katakana row skips 0x7F
      {L"\u3041\u3093", "\x82\x9F\x82\xF1"},                  // hiragana
      {L"\u3000\u3001\u3002\u30FB\u2010", "\x81\x40\x81\x41\x81\x42\x81\x45\x81\x5D"},
      {L"\uFF3B\uFF3D\uFF5B\uFF5D\uFF0B\u00B1", "\x81\x6D\x81\x6E\x81\x6F\x81\x70\x81\x7B\x81\x7D"},
      {L"\u4E2D\u65E5\u80FD\u8868\u6587\u672C", "\x92\x86\x93\xFA\x94\x5C\x95\x5C\x95\xB6\x96\x7B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    BOOL usedDefault = TRUE;
    EXPECT_EQ(toNarrow(932, c.wide, &usedDefault), c.bytes);
    EXPECT_FALSE(usedDefault);
    wchar_t buffer[16] = {};
    int length = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, c.bytes, static_cast<int>(std::strlen(c.bytes)), buffer, 16);
    EXPECT_EQ(std::wstring(buffer, length > 0 ? length : 0), c.wide);
  }
}

TEST(CharsetConformance, Cp932WritesTheDefaultCharacterForWhatItLacks) {
  BOOL usedDefault = FALSE;
  EXPECT_EQ(toNarrow(932, L"x\uAC00\u30C7", &usedDefault), "x?\x83\x66");
  EXPECT_TRUE(usedDefault);
}

TEST(CharsetConformance, Cp932CountsBytesNotCharacters) {
  EXPECT_EQ(WideCharToMultiByte(932, 0, L"\u30C7\u30FC\uFF71a", 4, nullptr, 0, nullptr, nullptr), 6);
  EXPECT_EQ(MultiByteToWideChar(932, 0, "\x83\x66\x81\x5B\xB1" "a", 6, nullptr, 0), 4);
}

TEST(CharsetConformance, ALeadByteWithoutItsTrailByteIsInvalid) {
  wchar_t buffer[4];
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, "a\x83", 2, buffer, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

// What a code page is made of: its longest character, its lead-byte ranges
// (pairs ended by two zeros) and its default characters.
TEST(CharsetConformance, CodePageDescriptions) {
  struct Case {
    UINT codePage;
    UINT maxCharSize;
    BYTE leadBytes[6];
    WCHAR unicodeDefault;
  } cases[] = {
      {1252, 1, {0}, L'?'},
      {932, 2, {0x81, 0x9F, 0xE0, 0xFC, 0, 0}, 0x30FB},
      {CP_UTF8, 4, {0}, 0xFFFD},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePage);
    CPINFOEXW info{};
    ASSERT_TRUE(GetCPInfoExW(c.codePage, 0, &info)) << GetLastError();
    EXPECT_EQ(info.CodePage, c.codePage);
    EXPECT_EQ(info.MaxCharSize, c.maxCharSize);
    EXPECT_EQ(std::memcmp(info.LeadByte, c.leadBytes, sizeof(c.leadBytes)), 0);
    EXPECT_EQ(info.DefaultChar[0], '?');
    EXPECT_EQ(info.UnicodeDefaultChar, c.unicodeDefault);
  }
  CPINFOEXW thread{};
  EXPECT_TRUE(GetCPInfoExW(CP_THREAD_ACP, 0, &thread)) << "the thread's code page is described too";
}

}  // namespace
