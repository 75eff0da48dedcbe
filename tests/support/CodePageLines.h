// Log text in the code-page settings both libraries meet: the system's code
// page (CP_ACP, in which the installer reads the A forms of its calls and
// writes its log) and the thread's (CP_THREAD_ACP, in which the libraries
// make their narrow lines), with characters the thread's code page has,
// lacks (its default character "?" then), and holds with a bracket or a
// brace as trail byte. Each library's tests run these through its own log
// call into the installer session.
#pragma once

#include <windows.h>

#include "testctl.h"

#include <string>
#include <vector>

namespace codepages {

struct Character {
  std::wstring wide;
  std::string thread;  // its bytes in the thread's code page; "?" where it has none
  std::string log = "";  // its bytes in the installer's log; empty: the same as `thread`
};

struct Setting {
  const char* label;
  UINT systemCodePage;
  UINT threadCodePage;
  std::vector<Character> characters;
  size_t cutAt;  // the character whose first byte a line's bound keeps as its last
};

// 932: "デ" 83 66, "ー" 81 5B, "タ" 83 5E, "ボ" 83 7B; 936: "乕" 81 5B, "乚" 81 5D,
// "亄" 81 7B, "倉" 82 7D, "中" D6 D0; 1250: the Polish letters; "가" (U+AC00)
// is in none of the double-byte code pages, "中" not in 1250; U+1F600, a
// pair of UTF-16 units, is one character and in none but UTF-8.
inline const std::vector<Setting>& settings() {
  static const std::vector<Setting> kSettings = {
      {"932", 932, 932,
       {{L"\u30C7", "\x83\x66"}, {L"\u30FC", "\x81\x5B"}, {L"\u30BF", "\x83\x5E"}, {L"\u30DC", "\x83\x7B"},
        {L"\uAC00", "?"}, {L"\uFF71", "\xB1"}, {L"\xD83D\xDE00", "?"}},
       1},
      {"936", 936, 936,
       {{L"\u4E55", "\x81\x5B"}, {L"\u4E5A", "\x81\x5D"}, {L"\u4E84", "\x81\x7B"}, {L"\u5009", "\x82\x7D"},
        {L"\uAC00", "?"}, {L"\u4E2D", "\xD6\xD0"}},
       0},
      {"1250", 1250, 1250,
       {{L"\u017C", "\xBF"}, {L"\u00F3", "\xF3"}, {L"\u0142", "\xB3"}, {L"\u0107", "\xE6"}, {L"\u0119", "\xEA"},
        {L"\u015B", "\x9C"}, {L"\u0105", "\xB9"}, {L"\u4E2D", "?"}, {L"\u0150", "\xD5"},
        {L"\xD83D\xDE00", "?"}},
       3},
      {"65001", CP_UTF8, CP_UTF8,
       {{L"\u4E2D", "\xE4\xB8\xAD"}, {L"\u00E9", "\xC3\xA9"}, {L"\U0001F600", "\xF0\x9F\x98\x80"},
        {L"\u30C7", "\xE3\x83\x87"}},
       2},
      // A Chinese format setting on an English system: the line is made in
      // 936 and the log is written in 1252, which has none of its characters.
      {"system 1252 with thread 936", 1252, 936,
       {{L"\u4E55", "\x81\x5B", "?"}, {L"\u4E5A", "\x81\x5D", "?"}, {L"\u4E84", "\x81\x7B", "?"},
        {L"\u5009", "\x82\x7D", "?"}, {L"\uAC00", "?"}, {L"\u00E9", "\xA8\xA6", "\xE9"}},
       1},
  };
  return kSettings;
}

// A machine fresh from its reset, in the setting's two code pages.
inline void apply(const Setting& setting) {
  testctl::reset();
  testctl::setSystemCodePage(setting.systemCodePage);
  testctl::setThreadCodePage(setting.threadCodePage);
}

// What a run of characters becomes on its way: the wide text the action
// holds, the narrow text it logs, what the installer holds and what its log
// shows.
struct Text {
  std::wstring wide;
  std::string thread;
  std::wstring shown;
  std::string log;
};

inline Text textOf(const std::vector<Character>& characters) {
  Text text;
  for (const Character& c : characters) {
    text.wide += c.wide;
    text.thread += c.thread;
    text.shown += c.thread == "?" ? std::wstring(L"?") : c.wide;
    text.log += c.log.empty() ? c.thread : c.log;
  }
  return text;
}

// The characters that fit whole in `bytes` bytes of the thread's code page.
inline std::vector<Character> fitting(const std::vector<Character>& characters, size_t bytes) {
  std::vector<Character> out;
  for (const Character& c : characters) {
    if (c.thread.size() > bytes) break;
    bytes -= c.thread.size();
    out.push_back(c);
  }
  return out;
}

// Padding before the characters that makes a bound of `bound` bytes fall
// one byte into the setting's cut character.
inline size_t paddingFor(const Setting& setting, size_t bound) {
  size_t before = 0;
  for (size_t i = 0; i < setting.cutAt; ++i) before += setting.characters[i].thread.size();
  return bound - before - 1;
}

// Broken UTF-8 under 65001: every byte that no valid sequence holds stands
// for itself, so brackets stay brackets. Each part of a broken sequence that
// could have begun a valid one reads as one U+FFFD.
struct BrokenUtf8 {
  const char* label;
  std::string bytes;
  std::wstring shown;
};

inline const std::vector<BrokenUtf8>& brokenUtf8() {
  static const std::vector<BrokenUtf8> kRows = {
      {"four-byte lead before a bracket", "a\xF0[x]b", L"a\uFFFD[x]b"},
      {"three-byte start cut by a bracket", "\xE4\xB8[x]", L"\uFFFD[x]"},
      {"two-byte lead before a brace", "\xC3{x}", L"\uFFFD{x}"},
      {"continuation bytes alone", "\x80\xBF[x]", L"\uFFFD\uFFFD[x]"},
      {"overlong slash", "\xC0\xAF[x]", L"\uFFFD\uFFFD[x]"},
      {"overlong three-byte form", "\xE0\x80\xAF{x}", L"\uFFFD\uFFFD\uFFFD{x}"},
      {"encoded surrogate", "\xED\xA0\x80]", L"\uFFFD\uFFFD\uFFFD]"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80[x]", L"\uFFFD\uFFFD\uFFFD\uFFFD[x]"},
      {"no lead byte at all", "\xF8\x88[x]", L"\uFFFD\uFFFD[x]"},
      {"valid and broken side by side", "\xE4\xB8\xAD\xE4[x]\xE4\xB8\xAD", L"\u4E2D\uFFFD[x]\u4E2D"},
      {"a broken start at the end", "end \xF0[x", L"end \uFFFD[x"},
  };
  return kRows;
}

}  // namespace codepages
