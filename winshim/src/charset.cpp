// Character conversion between wide text and the ANSI code page (1252, 932
// or 65001) or an explicit one of these. On Linux a WCHAR holds a whole code
// point.
#include "shim.h"

#include "testctl.h"

#include <cstring>
#include <string>

namespace {

UINT ansi = 1252;

// Windows-1252 bytes 0x80..0x9F; 0 marks the five bytes the code page leaves
// undefined, which Windows maps to the control character of the same value.
const wchar_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Code page 932 is modelled in part: ASCII, the half-width katakana (single
// bytes 0xA1..0xDF), the full-width hiragana and katakana, and the
// double-byte characters below, among them some whose trail byte is "[",
// "\\", "]", "{" or "}". Other double-byte characters read as the code
// page's default character U+30FB and cannot be written.
struct DoubleByte {
  unsigned bytes;  // lead byte << 8 | trail byte
  wchar_t character;
};
const DoubleByte kCp932[] = {
    {0x8140, 0x3000}, {0x8141, 0x3001}, {0x8142, 0x3002}, {0x8145, 0x30FB}, {0x815B, 0x30FC}, {0x815D, 0x2010},
    {0x816D, 0xFF3B}, {0x816E, 0xFF3D}, {0x816F, 0xFF5B}, {0x8170, 0xFF5D}, {0x817B, 0xFF0B}, {0x817D, 0x00B1},
    {0x9286, 0x4E2D}, {0x93FA, 0x65E5}, {0x945C, 0x80FD}, {0x955C, 0x8868}, {0x95B6, 0x6587}, {0x967B, 0x672C},
};
constexpr wchar_t kCp932Default = 0x30FB;

bool isCp932Lead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool isCp932Trail(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// The two bytes of a modelled double-byte character, or 0.
unsigned cp932Bytes(wchar_t c) {
  if (c >= 0x3041 && c <= 0x3093) return 0x829F + (c - 0x3041);
  // The trail bytes of the katakana row skip 0x7F.
  if (c >= 0x30A1 && c <= 0x30DF) return 0x8340 + (c - 0x30A1);
  if (c >= 0x30E0 && c <= 0x30F6) return 0x8380 + (c - 0x30E0);
  for (const DoubleByte& entry : kCp932) {
    if (entry.character == c) return entry.bytes;
  }
  return 0;
}

// The character of a modelled double-byte pair, or 0.
wchar_t cp932Character(unsigned bytes) {
  if (bytes >= 0x829F && bytes <= 0x82F1) return static_cast<wchar_t>(0x3041 + (bytes - 0x829F));
  if (bytes >= 0x8340 && bytes <= 0x837E) return static_cast<wchar_t>(0x30A1 + (bytes - 0x8340));
  if (bytes >= 0x8380 && bytes <= 0x8396) return static_cast<wchar_t>(0x30E0 + (bytes - 0x8380));
  for (const DoubleByte& entry : kCp932) {
    if (entry.bytes == bytes) return entry.character;
  }
  return 0;
}

UINT resolve(UINT codePage) {
  return (codePage == CP_ACP || codePage == CP_THREAD_ACP) ? ansi : codePage;
}

bool isModelled(UINT codePage) { return codePage == 1252 || codePage == 932 || codePage == CP_UTF8; }

bool toCp1252(wchar_t c, std::string& out) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
    out += static_cast<char>(c);
    return true;
  }
  for (int i = 0; i < 32; ++i) {
    wchar_t mapped = kCp1252High[i] ? kCp1252High[i] : static_cast<wchar_t>(0x80 + i);
    if (mapped == c) {
      out += static_cast<char>(0x80 + i);
      return true;
    }
  }
  return false;
}

bool toCp932(wchar_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
    return true;
  }
  if (c >= 0xFF61 && c <= 0xFF9F) {
    out += static_cast<char>(0xA1 + (c - 0xFF61));
    return true;
  }
  unsigned bytes = cp932Bytes(c);
  if (!bytes) return false;
  out += static_cast<char>(bytes >> 8);
  out += static_cast<char>(bytes & 0xFF);
  return true;
}

void appendUtf8(std::string& out, uint32_t c) {
  if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;  // a lone surrogate has no UTF-8 form
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Appends the bytes of `c` in `codePage` (a modelled one); false when it has none.
bool encode(UINT codePage, wchar_t c, std::string& out) {
  if (codePage == CP_UTF8) {
    appendUtf8(out, static_cast<uint32_t>(c));
    return true;
  }
  return codePage == 932 ? toCp932(c, out) : toCp1252(c, out);
}

// Decodes one UTF-8 sequence at `p`; false for an invalid one (one byte consumed).
bool decodeUtf8(const unsigned char* p, size_t left, uint32_t& c, size_t& used) {
  used = 1;
  if (p[0] < 0x80) {
    c = p[0];
    return true;
  }
  size_t n = (p[0] & 0xE0) == 0xC0 ? 2 : (p[0] & 0xF0) == 0xE0 ? 3 : (p[0] & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || n > left) return false;
  uint32_t value = p[0] & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return false;
    value = (value << 6) | (p[i] & 0x3F);
  }
  static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kMin[n] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  c = value;
  used = n;
  return true;
}

// Decodes one code page 932 character at `p`; false for bytes the model does
// not define (a lead byte without its trail byte consumes only itself).
bool decodeCp932(const unsigned char* p, size_t left, uint32_t& c, size_t& used) {
  used = 1;
  c = kCp932Default;
  if (p[0] < 0x80) {
    c = p[0];
    return true;
  }
  if (p[0] >= 0xA1 && p[0] <= 0xDF) {
    c = 0xFF61 + (p[0] - 0xA1);
    return true;
  }
  if (!isCp932Lead(p[0]) || left < 2 || !isCp932Trail(p[1])) return false;
  used = 2;
  wchar_t character = cp932Character(static_cast<unsigned>(p[0]) << 8 | p[1]);
  if (!character) return false;
  c = character;
  return true;
}

// Decodes one character at `p` in `codePage` (a modelled one); false, with
// the code page's replacement in `c`, for an invalid sequence.
bool decode(UINT codePage, const unsigned char* p, size_t left, uint32_t& c, size_t& used) {
  if (codePage == CP_UTF8) {
    if (decodeUtf8(p, left, c, used)) return true;
    c = 0xFFFD;
    return false;
  }
  if (codePage == 932) return decodeCp932(p, left, c, used);
  used = 1;
  c = (p[0] >= 0x80 && p[0] < 0xA0 && kCp1252High[p[0] - 0x80]) ? kCp1252High[p[0] - 0x80] : p[0];
  return true;
}

template <typename Out>
int deliver(const Out& converted, typename Out::value_type* buffer, int size) {
  int needed = static_cast<int>(converted.size());
  if (size == 0) return needed;
  if (needed > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  converted.copy(buffer, converted.size());
  return needed;
}

}  // namespace

extern "C" int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR narrow,
                                          int narrowSize, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  if (auto error = shim::fault("WideCharToMultiByte")) {
    SetLastError(*error);
    return 0;
  }
  UINT cp = resolve(codePage);
  if (!wide || wideCount == 0 || narrowSize < 0 || (narrowSize > 0 && !narrow) || !isModelled(cp)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (cp == CP_UTF8 && (defaultChar || usedDefaultChar)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  (void)flags;
  size_t count = wideCount < 0 ? std::wcslen(wide) + 1 : static_cast<size_t>(wideCount);
  std::string out;
  bool usedDefault = false;
  for (size_t i = 0; i < count; ++i) {
    if (!encode(cp, wide[i], out)) {
      out += defaultChar ? *defaultChar : '?';
      usedDefault = true;
    }
  }
  if (usedDefaultChar) *usedDefaultChar = usedDefault ? TRUE : FALSE;
  return deliver(out, narrow, narrowSize);
}

extern "C" int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR narrow, int narrowCount, LPWSTR wide,
                                          int wideSize) {
  if (auto error = shim::fault("MultiByteToWideChar")) {
    SetLastError(*error);
    return 0;
  }
  UINT cp = resolve(codePage);
  if (!narrow || narrowCount == 0 || wideSize < 0 || (wideSize > 0 && !wide) || !isModelled(cp)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t count = narrowCount < 0 ? std::strlen(narrow) + 1 : static_cast<size_t>(narrowCount);
  const auto* bytes = reinterpret_cast<const unsigned char*>(narrow);
  std::wstring out;
  for (size_t i = 0; i < count;) {
    uint32_t c;
    size_t used;
    if (!decode(cp, bytes + i, count - i, c, used) && (flags & MB_ERR_INVALID_CHARS)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
    out += static_cast<wchar_t>(c);
    i += used;
  }
  return deliver(out, wide, wideSize);
}

// The name is not modelled and stays empty.
extern "C" BOOL WINAPI GetCPInfoExW(UINT codePage, DWORD flags, LPCPINFOEXW info) {
  if (auto error = shim::fault("GetCPInfoExW")) {
    SetLastError(*error);
    return FALSE;
  }
  UINT cp = resolve(codePage);
  if (flags != 0 || !info || !isModelled(cp)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *info = CPINFOEXW{};
  info->CodePage = cp;
  info->DefaultChar[0] = '?';
  if (cp == 932) {
    info->MaxCharSize = 2;
    const BYTE leadBytes[] = {0x81, 0x9F, 0xE0, 0xFC};
    std::memcpy(info->LeadByte, leadBytes, sizeof(leadBytes));
    info->UnicodeDefaultChar = kCp932Default;
  } else if (cp == CP_UTF8) {
    info->MaxCharSize = 4;
    info->UnicodeDefaultChar = 0xFFFD;
  } else {
    info->MaxCharSize = 1;
    info->UnicodeDefaultChar = L'?';
  }
  return TRUE;
}

namespace shim {

UINT ansiCodePage() { return ansi; }
void resetCharset() { ansi = 1252; }

std::string utf8(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) appendUtf8(out, static_cast<uint32_t>(c));
  return out;
}

std::wstring fromAnsi(const std::string& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::wstring out;
  for (size_t i = 0; i < text.size();) {
    uint32_t c;
    size_t used;
    decode(ansi, bytes + i, text.size() - i, c, used);
    out += static_cast<wchar_t>(c);
    i += used;
  }
  return out;
}

std::string toAnsi(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    if (!encode(ansi, c, out)) out += '?';
  }
  return out;
}

}  // namespace shim

namespace testctl {
void setAnsiCodePage(UINT codePage) { ansi = codePage; }
}  // namespace testctl
