// Character conversion between wide text and the code pages 1252, 1250,
// 932 (in part), 936 (in part) and 65001. CP_ACP stands for the system's
// code page and CP_THREAD_ACP for the one of the thread's locale; the two
// are set apart, as on a machine whose user locale differs from its system
// locale. On Linux a WCHAR holds a whole code point.
#include "shim.h"

#include "testctl.h"

#include <cstring>
#include <string>

namespace {

UINT systemCodePage = 1252;
UINT threadCodePage = 1252;

// Windows-1252 bytes 0x80..0x9F; 0 marks the five bytes the code page leaves
// undefined, which Windows maps to the control character of the same value.
// Bytes 0xA0..0xFF are Latin-1.
const wchar_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Windows-1250 (Central European) bytes 0x80..0xFF; 0 marks the five
// undefined bytes, mapped as in 1252.
const wchar_t kCp1250High[128] = {
    0x20AC, 0,      0x201A, 0,      0x201E, 0x2026, 0x2020, 0x2021, 0,      0x2030, 0x0160, 0x2039, 0x015A,
    0x0164, 0x017D, 0x0179, 0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0,      0x2122,
    0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154,
    0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD,
    0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA,
    0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4,
    0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9};

struct DoubleByte {
  unsigned bytes;  // lead byte << 8 | trail byte
  wchar_t character;
};

// Code page 932 is modelled in part: ASCII, the half-width katakana (single
// bytes 0xA1..0xDF), the full-width hiragana and katakana, and the
// double-byte characters below, among them some whose trail byte is "[",
// "\\", "]", "{" or "}". Other double-byte characters read as the code
// page's default character U+30FB and cannot be written.
const DoubleByte kCp932[] = {
    {0x8140, 0x3000}, {0x8141, 0x3001}, {0x8142, 0x3002}, {0x8145, 0x30FB}, {0x815B, 0x30FC}, {0x815D, 0x2010},
    {0x816D, 0xFF3B}, {0x816E, 0xFF3D}, {0x816F, 0xFF5B}, {0x8170, 0xFF5D}, {0x817B, 0xFF0B}, {0x817D, 0x00B1},
    {0x9286, 0x4E2D}, {0x93FA, 0x65E5}, {0x945C, 0x80FD}, {0x955C, 0x8868}, {0x95B6, 0x6587}, {0x967B, 0x672C},
};
constexpr wchar_t kCp932Default = 0x30FB;

// Code page 936 is modelled in part: ASCII, the euro sign (single byte
// 0x80), 0xFF (a private-use character), and the double-byte characters
// below (lead bytes 0x81..0xFE): some whose trail byte is "[", "]", "{" or
// "}", and a few common ones. Other double-byte characters read as "?" and
// cannot be written.
const DoubleByte kCp936[] = {
    {0x815B, 0x4E55}, {0x815D, 0x4E5A}, {0x817B, 0x4E84}, {0x827D, 0x5009}, {0xA1A4, 0x00B7}, {0xA5C7, 0x30C7},
    {0xA8A6, 0x00E9}, {0xB5C4, 0x7684}, {0xBEB6, 0x5F84}, {0xC1D9, 0x4E34}, {0xC2B7, 0x8DEF}, {0xC2BC, 0x5F55},
    {0xC4BF, 0x76EE}, {0xCAB1, 0x65F6}, {0xCAC7, 0x662F}, {0xCEC4, 0x6587}, {0xD6D0, 0x4E2D},
};
constexpr wchar_t kCp936Euro = 0x20AC;
constexpr wchar_t kCp936LastByte = 0xF8F5;

bool isCp932Lead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool isCp932Trail(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
bool isCp936Lead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

// The two bytes of a listed double-byte character, or 0.
template <size_t N>
unsigned listedBytes(const DoubleByte (&table)[N], wchar_t c) {
  for (const DoubleByte& entry : table) {
    if (entry.character == c) return entry.bytes;
  }
  return 0;
}

// The character of a listed double-byte pair, or 0.
template <size_t N>
wchar_t listedCharacter(const DoubleByte (&table)[N], unsigned bytes) {
  for (const DoubleByte& entry : table) {
    if (entry.bytes == bytes) return entry.character;
  }
  return 0;
}

unsigned cp932Bytes(wchar_t c) {
  if (c >= 0x3041 && c <= 0x3093) return 0x829F + (c - 0x3041);
  // The trail bytes of the katakana row skip 0x7F.
  if (c >= 0x30A1 && c <= 0x30DF) return 0x8340 + (c - 0x30A1);
  if (c >= 0x30E0 && c <= 0x30F6) return 0x8380 + (c - 0x30E0);
  return listedBytes(kCp932, c);
}

wchar_t cp932Character(unsigned bytes) {
  if (bytes >= 0x829F && bytes <= 0x82F1) return static_cast<wchar_t>(0x3041 + (bytes - 0x829F));
  if (bytes >= 0x8340 && bytes <= 0x837E) return static_cast<wchar_t>(0x30A1 + (bytes - 0x8340));
  if (bytes >= 0x8380 && bytes <= 0x8396) return static_cast<wchar_t>(0x30E0 + (bytes - 0x8380));
  return listedCharacter(kCp932, bytes);
}

UINT resolve(UINT codePage) {
  if (codePage == CP_ACP) return systemCodePage;
  return codePage == CP_THREAD_ACP ? threadCodePage : codePage;
}

// Every other code page Windows knows converts there; here it would
// silently fail, so it ends the test instead.
UINT modelledCodePage(const char* call, UINT codePage) {
  UINT cp = resolve(codePage);
  if (cp != 1252 && cp != 1250 && cp != 932 && cp != 936 && cp != CP_UTF8) shim::unmodelled(call, "code page", cp);
  return cp;
}

// The character of a byte of a single-byte code page.
wchar_t singleByteCharacter(UINT codePage, unsigned char b) {
  if (b < 0x80) return b;
  wchar_t mapped = 0;
  if (codePage == 1250) {
    mapped = kCp1250High[b - 0x80];
  } else {
    mapped = b < 0xA0 ? kCp1252High[b - 0x80] : b;
  }
  return mapped ? mapped : b;
}

bool toSingleByte(UINT codePage, wchar_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
    return true;
  }
  for (unsigned b = 0x80; b <= 0xFF; ++b) {
    if (singleByteCharacter(codePage, static_cast<unsigned char>(b)) == c) {
      out += static_cast<char>(b);
      return true;
    }
  }
  return false;
}

void appendPair(unsigned bytes, std::string& out) {
  out += static_cast<char>(bytes >> 8);
  out += static_cast<char>(bytes & 0xFF);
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
  appendPair(bytes, out);
  return true;
}

bool toCp936(wchar_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
    return true;
  }
  if (c == kCp936Euro || c == kCp936LastByte) {
    out += static_cast<char>(c == kCp936Euro ? 0x80 : 0xFF);
    return true;
  }
  unsigned bytes = listedBytes(kCp936, c);
  if (!bytes) return false;
  appendPair(bytes, out);
  return true;
}

bool isSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Appends the UTF-8 form of `c`; false, with U+FFFD appended in its place,
// for a lone surrogate or a value beyond U+10FFFF, which have none.
bool appendUtf8(std::string& out, uint32_t c) {
  bool valid = !isSurrogate(c) && c <= 0x10FFFF;
  if (!valid) c = 0xFFFD;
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
  return valid;
}

// Appends the bytes of `c` in a modelled code page other than UTF-8; false
// when it has none.
bool encode(UINT codePage, wchar_t c, std::string& out) {
  if (codePage == 932) return toCp932(c, out);
  if (codePage == 936) return toCp936(c, out);
  return toSingleByte(codePage, c, out);
}

// Decodes one UTF-8 sequence at `p`. An invalid one gives false with the
// bytes of its longest start that could begin a valid sequence in `used`
// (one at the least): each such part becomes one U+FFFD, as the Unicode
// standard recommends, so no ASCII byte is ever taken into one.
bool decodeUtf8(const unsigned char* p, size_t left, uint32_t& c, size_t& used) {
  used = 1;
  unsigned char lead = p[0];
  if (lead < 0x80) {
    c = lead;
    return true;
  }
  size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return false;
  }
  uint32_t value = lead & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    unsigned char next = i < left ? p[i] : 0;
    bool inRange = i == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
    if (!inRange) {
      used = i;
      return false;
    }
    value = (value << 6) | (next & 0x3F);
  }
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

// Decodes one code page 936 character at `p`; false, with "?", for a lead
// byte at the end and for pairs the model does not list.
bool decodeCp936(const unsigned char* p, size_t left, uint32_t& c, size_t& used) {
  used = 1;
  c = L'?';
  if (!isCp936Lead(p[0])) {
    c = p[0] < 0x80 ? p[0] : p[0] == 0x80 ? kCp936Euro : kCp936LastByte;
    return true;
  }
  if (left < 2) return false;
  used = 2;
  wchar_t character = listedCharacter(kCp936, static_cast<unsigned>(p[0]) << 8 | p[1]);
  if (!character) return false;
  c = character;
  return true;
}

// Decodes one character at `p` in a modelled code page; false, with the
// code page's replacement in `c`, for an invalid sequence.
bool decode(UINT codePage, const unsigned char* p, size_t left, uint32_t& c, size_t& used) {
  if (codePage == CP_UTF8) {
    if (decodeUtf8(p, left, c, used)) return true;
    c = 0xFFFD;
    return false;
  }
  if (codePage == 932) return decodeCp932(p, left, c, used);
  if (codePage == 936) return decodeCp936(p, left, c, used);
  used = 1;
  c = singleByteCharacter(codePage, p[0]);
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

int failWith(DWORD error) {
  SetLastError(error);
  return 0;
}

constexpr DWORD kKnownWideFlags =
    WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_ERR_INVALID_CHARS | WC_NO_BEST_FIT_CHARS;
constexpr DWORD kKnownNarrowFlags = MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;

}  // namespace

extern "C" int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR narrow,
                                          int narrowSize, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  if (auto error = shim::fault("WideCharToMultiByte")) return failWith(*error);
  const char* const call = "WideCharToMultiByte";
  UINT cp = modelledCodePage(call, codePage);
  if (!wide || wideCount == 0 || narrowSize < 0 || (narrowSize > 0 && !narrow)) {
    return failWith(ERROR_INVALID_PARAMETER);
  }
  if (flags & ~kKnownWideFlags) return failWith(ERROR_INVALID_FLAGS);
  if (cp == CP_UTF8) {
    // UTF-8 writes every character: there is no default character to use or report.
    if (flags & ~WC_ERR_INVALID_CHARS) return failWith(ERROR_INVALID_FLAGS);
    if (defaultChar || usedDefaultChar) return failWith(ERROR_INVALID_PARAMETER);
  } else {
    if (flags & WC_ERR_INVALID_CHARS) return failWith(ERROR_INVALID_FLAGS);
    shim::requireOnly(call, "flags", flags, WC_NO_BEST_FIT_CHARS);
  }
  size_t count = wideCount < 0 ? std::wcslen(wide) + 1 : static_cast<size_t>(wideCount);
  std::string out;
  bool usedDefault = false;
  for (size_t i = 0; i < count; ++i) {
    if (cp == CP_UTF8) {
      if (!appendUtf8(out, static_cast<uint32_t>(wide[i])) && (flags & WC_ERR_INVALID_CHARS)) {
        return failWith(ERROR_NO_UNICODE_TRANSLATION);
      }
      continue;
    }
    if (encode(cp, wide[i], out)) continue;
    // Without WC_NO_BEST_FIT_CHARS Windows writes a look-alike where its
    // best-fit table has one; that table is not modelled.
    if (!(flags & WC_NO_BEST_FIT_CHARS)) shim::unmodelled(call, "best-fit mapping of character", wide[i]);
    out += defaultChar ? *defaultChar : '?';
    usedDefault = true;
  }
  if (usedDefaultChar) *usedDefaultChar = usedDefault ? TRUE : FALSE;
  return deliver(out, narrow, narrowSize);
}

extern "C" int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR narrow, int narrowCount, LPWSTR wide,
                                          int wideSize) {
  if (auto error = shim::fault("MultiByteToWideChar")) return failWith(*error);
  const char* const call = "MultiByteToWideChar";
  UINT cp = modelledCodePage(call, codePage);
  if (!narrow || narrowCount == 0 || wideSize < 0 || (wideSize > 0 && !wide)) {
    return failWith(ERROR_INVALID_PARAMETER);
  }
  if (flags & ~kKnownNarrowFlags) return failWith(ERROR_INVALID_FLAGS);
  if (cp == CP_UTF8 && (flags & ~MB_ERR_INVALID_CHARS)) return failWith(ERROR_INVALID_FLAGS);
  // The modelled code pages hold no combining characters, so precomposed
  // forms are all there is.
  shim::requireOnly(call, "flags", flags, MB_PRECOMPOSED | MB_ERR_INVALID_CHARS);
  size_t count = narrowCount < 0 ? std::strlen(narrow) + 1 : static_cast<size_t>(narrowCount);
  const auto* bytes = reinterpret_cast<const unsigned char*>(narrow);
  std::wstring out;
  for (size_t i = 0; i < count;) {
    uint32_t c;
    size_t used;
    if (!decode(cp, bytes + i, count - i, c, used) && (flags & MB_ERR_INVALID_CHARS)) {
      return failWith(ERROR_NO_UNICODE_TRANSLATION);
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
  UINT cp = modelledCodePage("GetCPInfoExW", codePage);
  shim::requireReserved("GetCPInfoExW", "flags", flags);
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *info = CPINFOEXW{};
  info->CodePage = cp;
  info->DefaultChar[0] = '?';
  info->MaxCharSize = 1;
  info->UnicodeDefaultChar = L'?';
  if (cp == 932) {
    info->MaxCharSize = 2;
    const BYTE leadBytes[] = {0x81, 0x9F, 0xE0, 0xFC};
    std::memcpy(info->LeadByte, leadBytes, sizeof(leadBytes));
    info->UnicodeDefaultChar = kCp932Default;
  } else if (cp == 936) {
    info->MaxCharSize = 2;
    const BYTE leadBytes[] = {0x81, 0xFE};
    std::memcpy(info->LeadByte, leadBytes, sizeof(leadBytes));
  } else if (cp == CP_UTF8) {
    info->MaxCharSize = 4;
    info->UnicodeDefaultChar = 0xFFFD;
  }
  return TRUE;
}

namespace shim {

void resetCharset() {
  systemCodePage = 1252;
  threadCodePage = 1252;
}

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
    decode(systemCodePage, bytes + i, text.size() - i, c, used);
    out += static_cast<wchar_t>(c);
    i += used;
  }
  return out;
}

std::string toAnsi(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    if (systemCodePage == CP_UTF8) {
      appendUtf8(out, static_cast<uint32_t>(c));
    } else if (!encode(systemCodePage, c, out)) {
      out += '?';
    }
  }
  return out;
}

}  // namespace shim

namespace testctl {

void setAnsiCodePage(UINT codePage) {
  systemCodePage = codePage;
  threadCodePage = codePage;
}

void setSystemCodePage(UINT codePage) { systemCodePage = codePage; }
void setThreadCodePage(UINT codePage) { threadCodePage = codePage; }

}  // namespace testctl
