// Character conversion with the code pages 1252 and 1250, UTF-8 and the
// double-byte code pages 932 and 936 (named explicitly: the ANSI code page
// of a test machine is none of these but 1252), and the flags and arguments
// the conversions take.
#include "Conformance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

// Characters a code page lacks become its default character, never a
// look-alike (the stand-in models no best-fit table).
std::string toNarrow(UINT codePage, const std::wstring& wide, BOOL* usedDefault = nullptr) {
  DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  int size = WideCharToMultiByte(codePage, flags, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                 usedDefault);
  std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
  WideCharToMultiByte(codePage, flags, wide.c_str(), static_cast<int>(wide.size()), out.data(), size, nullptr,
                      usedDefault);
  return out;
}

std::wstring toWide(UINT codePage, const std::string& bytes, DWORD flags = 0) {
  wchar_t buffer[64] = {};
  int length = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), buffer, 64);
  return std::wstring(buffer, length > 0 ? length : 0);
}

// Each way, with nothing missing.
void expectBothWays(UINT codePage, const std::wstring& wide, const std::string& bytes) {
  SCOPED_TRACE(bytes);
  BOOL usedDefault = TRUE;
  EXPECT_EQ(toNarrow(codePage, wide, &usedDefault), bytes);
  EXPECT_FALSE(usedDefault);
  EXPECT_EQ(toWide(codePage, bytes, MB_ERR_INVALID_CHARS), wide);
}

TEST(CharsetConformance, Cp1252MapsItsCharactersAndDefaultsTheRest) {
  BOOL usedDefault = TRUE;
  EXPECT_EQ(toNarrow(1252, L"caf\u00e9 \u20ac", &usedDefault), "caf\xe9 \x80");
  EXPECT_FALSE(usedDefault);
  EXPECT_EQ(toNarrow(1252, L"\u4e2d\u6587\u0142\u0100\uFF3B", &usedDefault), "?????")
      << "no look-alikes: not even a full-width bracket becomes a bracket";
  EXPECT_TRUE(usedDefault);
}

TEST(CharsetConformance, AGivenDefaultCharacterTakesThePlaceOfWhatIsMissing) {
  BOOL usedDefault = FALSE;
  char buffer[8] = {};
  EXPECT_EQ(WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, L"a\u0142b", 3, buffer, 8, "#", &usedDefault), 3);
  EXPECT_EQ(std::string(buffer, 3), "a#b");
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

// A broken sequence becomes U+FFFD and never takes an ASCII byte with it, so
// a bracket after it stays a bracket. How many replacements a broken
// sequence gives is not documented: the stand-in gives one for each longest
// start that could have begun a valid sequence, as the Unicode standard
// recommends.
TEST(CharsetConformance, BrokenUtf8KeepsEveryAsciiByte) {
  struct Case {
    const char* label;
    std::string bytes;
    std::wstring wide;
    bool wineFolds;  // Wine reads the lead byte and a second byte out of its range as one
  } cases[] = {
      {"four-byte lead before a bracket", "a\xF0[x]b", L"a\uFFFD[x]b", false},
      {"three-byte start cut by a bracket", "\xE4\xB8[", L"\uFFFD[", false},
      {"truncated four-byte sequence", "\xF0\x9F\x98x", L"\uFFFDx", false},
      {"continuation bytes alone", "\x80\xBF", L"\uFFFD\uFFFD", false},
      {"overlong two-byte form", "\xC0\xAF", L"\uFFFD\uFFFD", false},
      {"bytes that begin nothing", "\xF5\x80\xFE{", L"\uFFFD\uFFFD\uFFFD{", false},
      {"overlong three-byte form", "\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD", true},
      {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD", true},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD", true},
      {"the highest noncharacter is valid", "\xEF\xBF\xBF", L"\uFFFF", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::wstring wide = toWide(CP_UTF8, c.bytes);
    if (c.wineFolds && conformance::runsUnderWine()) {
      EXPECT_EQ(wide.find_first_not_of(L'\uFFFD'), std::wstring::npos) << "replacements only";
    } else {
      EXPECT_EQ(wide, c.wide);
    }
    bool valid = c.wide.find(L'\uFFFD') == std::wstring::npos;
    wchar_t buffer[16];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.bytes.data(), static_cast<int>(c.bytes.size()),
                                  buffer, 16) != 0,
              valid);
  }
}

TEST(CharsetConformance, Cp1252ReadsBackToTheSameCharacters) {
  EXPECT_EQ(toWide(1252, "\x80\xe9\x81"), L"\u20AC\u00E9\u0081");
}

// Code page 1250, Central European: every byte and back. The five bytes it
// leaves undefined read as the control character of the same value.
TEST(CharsetConformance, Cp1250MapsEveryByte) {
  struct Case {
    std::string bytes;
    std::wstring wide;
  } cases[] = {
      {"\x80\x81\x82\x83\x84\x85\x86\x87", L"\u20AC\u0081\u201A\u0083\u201E\u2026\u2020\u2021"},
      {"\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F", L"\u0088\u2030\u0160\u2039\u015A\u0164\u017D\u0179"},
      {"\x90\x91\x92\x93\x94\x95\x96\x97", L"\u0090\u2018\u2019\u201C\u201D\u2022\u2013\u2014"},
      {"\x98\x99\x9A\x9B\x9C\x9D\x9E\x9F", L"\u0098\u2122\u0161\u203A\u015B\u0165\u017E\u017A"},
      {"\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7", L"\u00A0\u02C7\u02D8\u0141\u00A4\u0104\u00A6\u00A7"},
      {"\xA8\xA9\xAA\xAB\xAC\xAD\xAE\xAF", L"\u00A8\u00A9\u015E\u00AB\u00AC\u00AD\u00AE\u017B"},
      {"\xB0\xB1\xB2\xB3\xB4\xB5\xB6\xB7", L"\u00B0\u00B1\u02DB\u0142\u00B4\u00B5\u00B6\u00B7"},
      {"\xB8\xB9\xBA\xBB\xBC\xBD\xBE\xBF", L"\u00B8\u0105\u015F\u00BB\u013D\u02DD\u013E\u017C"},
      {"\xC0\xC1\xC2\xC3\xC4\xC5\xC6\xC7", L"\u0154\u00C1\u00C2\u0102\u00C4\u0139\u0106\u00C7"},
      {"\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF", L"\u010C\u00C9\u0118\u00CB\u011A\u00CD\u00CE\u010E"},
      {"\xD0\xD1\xD2\xD3\xD4\xD5\xD6\xD7", L"\u0110\u0143\u0147\u00D3\u00D4\u0150\u00D6\u00D7"},
      {"\xD8\xD9\xDA\xDB\xDC\xDD\xDE\xDF", L"\u0158\u016E\u00DA\u0170\u00DC\u00DD\u0162\u00DF"},
      {"\xE0\xE1\xE2\xE3\xE4\xE5\xE6\xE7", L"\u0155\u00E1\u00E2\u0103\u00E4\u013A\u0107\u00E7"},
      {"\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF", L"\u010D\u00E9\u0119\u00EB\u011B\u00ED\u00EE\u010F"},
      {"\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7", L"\u0111\u0144\u0148\u00F3\u00F4\u0151\u00F6\u00F7"},
      {"\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF", L"\u0159\u016F\u00FA\u0171\u00FC\u00FD\u0163\u02D9"},
      {"a[\\]{}", L"a[\\]{}"},
  };
  for (const auto& c : cases) expectBothWays(1250, c.wide, c.bytes);
  BOOL usedDefault = FALSE;
  EXPECT_EQ(toNarrow(1250, L"\u00E8\u4E2D", &usedDefault), "??") << "1252's e-grave is not in 1250";
  EXPECT_TRUE(usedDefault);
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
  for (const auto& c : cases) expectBothWays(932, c.wide, c.bytes);
}

// Code page 936: ASCII, the euro sign as 0x80, and two bytes with a lead
// byte of 0x81..0xFE for the rest; a trail byte may be a bracket or a brace.
TEST(CharsetConformance, Cp936WritesAndReadsItsCharacters) {
  struct Case {
    const wchar_t* wide;
    const char* bytes;
  } cases[] = {
      {L"a[\\]{}", "a[\\]{}"},
      {L"\u4E55\u4E5A\u4E84\u5009", "\x81\x5B\x81\x5D\x81\x7B\x82\x7D"},
      {L"\u4E2D\u6587\u8DEF\u5F84", "\xD6\xD0\xCE\xC4\xC2\xB7\xBE\xB6"},
      {L"\u4E34\u65F6\u76EE\u5F55\u7684\u662F", "\xC1\xD9\xCA\xB1\xC4\xBF\xC2\xBC\xB5\xC4\xCA\xC7"},
      {L"\u00E9\u00B7\u30C7", "\xA8\xA6\xA1\xA4\xA5\xC7"},
      {L"\u20AC", "\x80"},
  };
  for (const auto& c : cases) expectBothWays(936, c.wide, c.bytes);
  BOOL usedDefault = FALSE;
  EXPECT_EQ(toNarrow(936, L"x\uAC00\u4E55", &usedDefault), "x?\x81\x5B") << "no Hangul in 936";
  EXPECT_TRUE(usedDefault);
  EXPECT_EQ(toWide(936, "\xFF"), L"\uF8F5") << "0xFF is a single byte, not a lead byte";
}

TEST(CharsetConformance, DoubleByteCodePagesWriteTheDefaultCharacterForWhatTheyLack) {
  BOOL usedDefault = FALSE;
  EXPECT_EQ(toNarrow(932, L"x\uAC00\u30C7", &usedDefault), "x?\x83\x66");
  EXPECT_TRUE(usedDefault);
}

TEST(CharsetConformance, Cp932CountsBytesNotCharacters) {
  EXPECT_EQ(WideCharToMultiByte(932, 0, L"\u30C7\u30FC\uFF71a", 4, nullptr, 0, nullptr, nullptr), 6);
  EXPECT_EQ(MultiByteToWideChar(932, 0, "\x83\x66\x81\x5B\xB1" "a", 6, nullptr, 0), 4);
}

TEST(CharsetConformance, ALeadByteWithoutItsTrailByteIsInvalid) {
  for (UINT codePage : {932u, 936u}) {
    SCOPED_TRACE(codePage);
    wchar_t buffer[4];
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, "a\x83", 2, buffer, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  }
  EXPECT_EQ(toWide(936, "a\x81"), L"a?") << "without the flag it reads as the default character";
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
      {1250, 1, {0}, L'?'},
      {932, 2, {0x81, 0x9F, 0xE0, 0xFC, 0, 0}, 0x30FB},
      {936, 2, {0x81, 0xFE, 0, 0}, L'?'},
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
  CPINFOEXW system{};
  EXPECT_TRUE(GetCPInfoExW(CP_ACP, 0, &system)) << "and the system's";
}

// The flags each conversion takes: UTF-8 takes only the one that makes
// invalid text fail, and has no default character to use or report.
TEST(CharsetConformance, FlagsAndArgumentsTheConversionsRefuse) {
  char narrow[16];
  wchar_t wide[16];
  BOOL used = FALSE;
  struct Case {
    const char* label;
    std::function<int()> call;
    DWORD error;
    bool wineAccepts;  // Wine converts where the documentation says the call fails
  } cases[] = {
      {"UTF-8 has no default character to use",
       [&] { return WideCharToMultiByte(CP_UTF8, 0, L"a", 1, narrow, 16, "#", nullptr); }, ERROR_INVALID_PARAMETER,
       true},
      {"nor to report", [&] { return WideCharToMultiByte(CP_UTF8, 0, L"a", 1, narrow, 16, nullptr, &used); },
       ERROR_INVALID_PARAMETER, true},
      {"UTF-8 has no best fit to refuse",
       [&] { return WideCharToMultiByte(CP_UTF8, WC_NO_BEST_FIT_CHARS, L"a", 1, narrow, 16, nullptr, nullptr); },
       ERROR_INVALID_FLAGS, true},
      {"only UTF-8 fails on invalid text",
       [&] { return WideCharToMultiByte(1252, WC_ERR_INVALID_CHARS, L"a", 1, narrow, 16, nullptr, nullptr); },
       ERROR_INVALID_FLAGS, true},
      {"UTF-8 takes no composition flag",
       [&] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, wide, 16); }, ERROR_INVALID_FLAGS, true},
      {"an unknown flag", [&] { return MultiByteToWideChar(1252, 0x10, "a", 1, wide, 16); }, ERROR_INVALID_FLAGS,
       false},
      {"no text to convert", [&] { return WideCharToMultiByte(1252, 0, L"a", 0, narrow, 16, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.wineAccepts && conformance::runsUnderWine()) continue;
    SetLastError(0);
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(CharsetConformance, FlagsTheConversionsTake) {
  wchar_t wide[4] = {};
  EXPECT_EQ(MultiByteToWideChar(1252, MB_PRECOMPOSED, "\xe9", 1, wide, 4), 1) << "precomposed is the default";
  EXPECT_EQ(wide[0], static_cast<wchar_t>(0xE9));
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xc3\xa9", 2, wide, 4), 1);
  char narrow[8] = {};
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, L"a\xD800" L"b", 3, narrow, 8, nullptr, nullptr), 0)
      << "a lone surrogate has no UTF-8 form";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a\xD800" L"b", 3, narrow, 8, nullptr, nullptr), 5);
  EXPECT_EQ(std::string(narrow, 5), "a\xEF\xBF\xBD" "b") << "without the flag it becomes U+FFFD";
}

}  // namespace
