#include "logging/AnsiCharacters.h"

#include <cstring>

CAnsiCharacters::CAnsiCharacters() {
  // Without the code page's description every byte counts as a character.
  CPINFOEXW info{};
  if (!GetCPInfoExW(CP_THREAD_ACP, 0, &info)) return;
  utf8_ = info.CodePage == CP_UTF8;
  std::memcpy(leadBytes_, info.LeadByte, sizeof(leadBytes_));
}

uint32_t CAnsiCharacters::sequenceLength(BYTE byte) const {
  if (utf8_) {
    if (byte >= 0xC0 && byte <= 0xDF) return 2;
    if (byte >= 0xE0 && byte <= 0xEF) return 3;
    return byte >= 0xF0 && byte <= 0xF7 ? 4 : 1;
  }
  for (int i = 0; i + 1 < MAX_LEADBYTES && leadBytes_[i] != 0; i += 2) {
    if (byte >= leadBytes_[i] && byte <= leadBytes_[i + 1]) return 2;
  }
  return 1;
}

uint32_t CAnsiCharacters::length(const char* text) const {
  uint32_t bytes = sequenceLength(static_cast<BYTE>(*text));
  uint32_t present = 1;
  while (present < bytes && text[present] != '\0') ++present;
  return present;
}

uint32_t CAnsiCharacters::wholeLength(const char* text, uint32_t max) const {
  uint32_t whole = 0;
  while (whole < max && text[whole] != '\0') {
    uint32_t bytes = sequenceLength(static_cast<BYTE>(text[whole]));
    // A character cut by the bound or by the end of the text is not whole.
    if (whole + bytes > max || length(text + whole) < bytes) break;
    whole += bytes;
  }
  return whole;
}
