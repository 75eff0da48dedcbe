// How the thread's ANSI code page divides narrow text into characters: one
// byte each in a single-byte code page, a lead and a trail byte for the
// double-byte characters of code pages such as 932, 936 and 950, up to four
// bytes in UTF-8, where a byte that no valid sequence holds is a character
// of its own (as the system reads it: it becomes one U+FFFD). Read once
// when the object is made.
#pragma once

#include <windows.h>

#include <cstdint>

class AnsiCharacters {
 public:
  AnsiCharacters();

  // The bytes of the longest start of `text`, at most max and before its
  // zero, that holds whole characters only.
  uint32_t wholeLength(const char* text, uint32_t max) const;

 private:
  // The bytes of the character at `text`, of which `room` are there (its
  // zero or a bound ends the text); 0 when they cut it.
  uint32_t characterLength(const char* text, uint32_t room) const;

  bool utf8_ = false;
  BYTE leadBytes_[MAX_LEADBYTES] = {};  // inclusive ranges, ended by two zeros
};
