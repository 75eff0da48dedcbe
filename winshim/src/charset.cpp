// Character conversion between wide text and the ANSI code page (1252 or
// 65001) or UTF-8. On Linux a WCHAR holds a whole code point.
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

UINT resolve(UINT codePage) {
  return (codePage == CP_ACP || codePage == CP_THREAD_ACP) ? ansi : codePage;
}

bool toCp1252(wchar_t c, char& out) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
    out = static_cast<char>(c);
    return true;
  }
  for (int i = 0; i < 32; ++i) {
    wchar_t mapped = kCp1252High[i] ? kCp1252High[i] : static_cast<wchar_t>(0x80 + i);
    if (mapped == c) {
      out = static_cast<char>(0x80 + i);
      return true;
    }
  }
  return false;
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
  if (!wide || wideCount == 0 || narrowSize < 0 || (narrowSize > 0 && !narrow) || (cp != 1252 && cp != CP_UTF8)) {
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
    if (cp == CP_UTF8) {
      appendUtf8(out, static_cast<uint32_t>(wide[i]));
      continue;
    }
    char c;
    if (toCp1252(wide[i], c)) {
      out += c;
    } else {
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
  if (!narrow || narrowCount == 0 || wideSize < 0 || (wideSize > 0 && !wide) || (cp != 1252 && cp != CP_UTF8)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t count = narrowCount < 0 ? std::strlen(narrow) + 1 : static_cast<size_t>(narrowCount);
  const auto* bytes = reinterpret_cast<const unsigned char*>(narrow);
  std::wstring out;
  for (size_t i = 0; i < count;) {
    if (cp == 1252) {
      unsigned char b = bytes[i++];
      out += (b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80]) ? kCp1252High[b - 0x80] : static_cast<wchar_t>(b);
      continue;
    }
    uint32_t c;
    size_t used;
    if (!decodeUtf8(bytes + i, count - i, c, used)) {
      if (flags & MB_ERR_INVALID_CHARS) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      c = 0xFFFD;
    }
    out += static_cast<wchar_t>(c);
    i += used;
  }
  return deliver(out, wide, wideSize);
}

namespace shim {

UINT ansiCodePage() { return ansi; }
void resetCharset() { ansi = 1252; }

std::string utf8(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) appendUtf8(out, static_cast<uint32_t>(c));
  return out;
}

}  // namespace shim

namespace testctl {
void setAnsiCodePage(UINT codePage) { ansi = codePage; }
}  // namespace testctl
