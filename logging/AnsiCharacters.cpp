#include "logging/AnsiCharacters.h"

#include <cstring>

CAnsiCharacters::CAnsiCharacters() {
  // Without the code page's description every byte counts as a character.
  CPINFOEXW info{};
  if (!GetCPInfoExW(CP_THREAD_ACP, 0, &info)) return;
  utf8_ = info.CodePage == CP_UTF8;
  std::memcpy(leadBytes_, info.LeadByte, sizeof(leadBytes_));
}

namespace {

// The bytes of the UTF-8 character at `text`, as characterLength counts them.
uint32_t utf8Length(const unsigned char* text, uint32_t room) {
  unsigned char lead = text[0];
  uint32_t bytes = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    bytes = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    bytes = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    bytes = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 1;
  }
  for (uint32_t i = 1; i < bytes; ++i) {
    // A valid start that the text's end or the bound cuts is no whole character.
    if (i >= room || text[i] == 0) return 0;
    bool inRange = i == 1 ? text[i] >= low && text[i] <= high : text[i] >= 0x80 && text[i] <= 0xBF;
    if (!inRange) return 1;
  }
  return bytes;
}

}  // namespace

uint32_t CAnsiCharacters::characterLength(const char* text, uint32_t room) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  if (utf8_) return utf8Length(bytes, room);
  for (int i = 0; i + 1 < MAX_LEADBYTES && leadBytes_[i] != 0; i += 2) {
    if (bytes[0] >= leadBytes_[i] && bytes[0] <= leadBytes_[i + 1]) return room >= 2 && bytes[1] != 0 ? 2 : 0;
  }
  return 1;
}

uint32_t CAnsiCharacters::wholeLength(const char* text, uint32_t max) const {
  uint32_t whole = 0;
  while (whole < max && text[whole] != '\0') {
    uint32_t bytes = characterLength(text + whole, max - whole);
    if (bytes == 0) break;
    whole += bytes;
  }
  return whole;
}
