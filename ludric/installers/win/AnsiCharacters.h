// How the thread's ANSI code page divides narrow text into characters: one
// byte each in a single-byte code page, a lead and a trail byte for the
// double-byte characters of code pages such as 932, 936 and 950, up to four
// bytes in UTF-8. Read once when the object is made.
#pragma once

#include <windows.h>

#include <cstdint>

class AnsiCharacters {
 public:
  AnsiCharacters();

  // The bytes of the character that starts at `text`: 1 at the least (also
  // for a byte that starts none), and never past the text's zero.
  uint32_t length(const char* text) const;

  // The bytes of the longest start of `text`, at most max and before its
  // zero, that holds whole characters only.
  uint32_t wholeLength(const char* text, uint32_t max) const;

 private:
  // The bytes of a character that starts with `byte`.
  uint32_t sequenceLength(BYTE byte) const;

  bool utf8_ = false;
  BYTE leadBytes_[MAX_LEADBYTES] = {};  // inclusive ranges, ended by two zeros
};
