// Windows Sockets: the documented address texts of inet_addr and
// WSAStringToAddressW.
#include "shim.h"

#include "winsockstate.h"

#include <algorithm>
#include <cstring>

using namespace shim::sockets;

namespace {

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Groups of 1-4 hex digits separated by ':'; the last may be a dotted IPv4 tail.
bool parseGroups(const std::string& text, bool tailAllowed, std::vector<WORD>& groups) {
  if (text.empty()) return true;
  size_t start = 0;
  while (true) {
    size_t end = text.find(':', start);
    std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end == std::string::npos && tailAllowed && piece.find('.') != std::string::npos) {
      BYTE v4[4];
      if (!parseDottedQuad(piece, v4)) return false;
      groups.push_back(static_cast<WORD>(v4[0] << 8 | v4[1]));
      groups.push_back(static_cast<WORD>(v4[2] << 8 | v4[3]));
      return true;
    }
    if (piece.empty() || piece.size() > 4) return false;
    unsigned value = 0;
    for (char c : piece) {
      int digit = hexValue(c);
      if (digit < 0) return false;
      value = value << 4 | static_cast<unsigned>(digit);
    }
    groups.push_back(static_cast<WORD>(value));
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// One part of an inet_addr text: decimal, octal after a leading 0, hex after 0x.
bool parseInetPart(const char*& p, unsigned long long& value) {
  int base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    base = 8;
  }
  const char* start = p;
  value = 0;
  while (true) {
    int digit = hexValue(*p);
    if (digit < 0 || digit >= base) break;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    if (value > 0xFFFFFFFFull) return false;
    ++p;
  }
  return p != start;
}

bool narrowAscii(LPCWSTR wide, std::string& out) {
  for (const WCHAR* p = wide; *p; ++p) {
    if (*p <= 0 || *p > 0x7F) return false;
    out += static_cast<char>(*p);
  }
  return true;
}

}  // namespace

namespace shim::sockets {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "a.b.c.d", each part 1-3 decimal digits up to 255.
bool parseDottedQuad(const std::string& text, BYTE out[4]) {
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
    size_t start = pos;
    unsigned value = 0;
    while (pos < text.size() && isDigit(text[pos]) && pos - start < 3) value = value * 10 + (text[pos++] - '0');
    if (pos == start || value > 255 || (pos < text.size() && isDigit(text[pos]))) return false;
    out[part] = static_cast<BYTE>(value);
  }
  return pos == text.size();
}

// Full, "::"-compressed and IPv4-tail forms, with an optional "%n" scope.
bool parseIpv6(const std::string& text, BYTE out[16], u_long& scope) {
  std::string address = text;
  scope = 0;
  size_t percent = text.find('%');
  if (percent != std::string::npos) {
    std::string digits = text.substr(percent + 1);
    if (digits.empty() || digits.size() > 10 || !std::all_of(digits.begin(), digits.end(), isDigit)) return false;
    unsigned long long value = std::stoull(digits);
    if (value > 0xFFFFFFFFull) return false;
    scope = static_cast<u_long>(value);
    address = text.substr(0, percent);
  }
  if (address.empty()) return false;
  std::vector<WORD> head, tail;
  size_t gap = address.find("::");
  if (gap == std::string::npos) {
    if (!parseGroups(address, true, head) || head.size() != 8) return false;
  } else {
    if (address.find("::", gap + 1) != std::string::npos) return false;
    if (!parseGroups(address.substr(0, gap), false, head) || !parseGroups(address.substr(gap + 2), true, tail) ||
        head.size() + tail.size() > 7)
      return false;
    head.resize(8 - tail.size(), 0);
    head.insert(head.end(), tail.begin(), tail.end());
  }
  for (int i = 0; i < 8; ++i) {
    out[2 * i] = static_cast<BYTE>(head[i] >> 8);
    out[2 * i + 1] = static_cast<BYTE>(head[i] & 0xFF);
  }
  return true;
}

}  // namespace shim::sockets

extern "C" unsigned long WSAAPI inet_addr(const char* text) {
  if (!text || !*text) return INADDR_NONE;
  unsigned long long parts[4];
  int count = 0;
  const char* p = text;
  while (true) {
    if (count == 4 || !parseInetPart(p, parts[count])) return INADDR_NONE;
    ++count;
    if (*p == '\0') break;
    if (*p != '.') return INADDR_NONE;
    ++p;
  }
  // The last part fills the bytes that the earlier ones leave.
  static const unsigned long long kLastLimit[4] = {0xFFFFFFFFull, 0xFFFFFFull, 0xFFFFull, 0xFFull};
  unsigned long long value = 0;
  for (int i = 0; i < count - 1; ++i) {
    if (parts[i] > 0xFF) return INADDR_NONE;
    value |= parts[i] << (24 - 8 * i);
  }
  if (parts[count - 1] > kLastLimit[count - 1]) return INADDR_NONE;
  value |= parts[count - 1];
  return htonl(static_cast<u_long>(value));
}

extern "C" INT WSAAPI WSAStringToAddressW(LPWSTR text, INT family, LPWSAPROTOCOL_INFOW info, LPSOCKADDR address,
                                          LPINT addressLength) {
  if (info) shim::unmodelled("WSAStringToAddressW", "lpProtocolInfo", reinterpret_cast<uintptr_t>(info));
  if (family != AF_INET && family != AF_INET6)
    shim::unmodelled("WSAStringToAddressW", "AddressFamily", static_cast<unsigned>(family));
  if (auto error = shim::fault("WSAStringToAddressW")) return fail(static_cast<int>(*error));
  {
    std::lock_guard<std::mutex> hold(guard);
    if (winsock.starts == 0) return fail(WSANOTINITIALISED);
  }
  if (!addressLength || !address) return fail(WSAEFAULT);
  if (!text) return fail(WSAEINVAL);
  std::string narrow;
  bool ascii = narrowAscii(text, narrow);
  if (family == AF_INET6) {
    if (*addressLength < static_cast<INT>(sizeof(SOCKADDR_IN6))) return fail(WSAEFAULT);
    SOCKADDR_IN6 result{};
    if (!ascii || !parseIpv6(narrow, result.sin6_addr.s6_addr, result.sin6_scope_id)) return fail(WSAEINVAL);
    result.sin6_family = AF_INET6;
    std::memcpy(address, &result, sizeof result);
    *addressLength = sizeof result;
    return 0;
  }
  if (*addressLength < static_cast<INT>(sizeof(SOCKADDR_IN))) return fail(WSAEFAULT);
  SOCKADDR_IN result{};
  size_t colon = narrow.find(':');
  BYTE bytes[4];
  unsigned port = 0;
  if (colon != std::string::npos) {
    std::string digits = narrow.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), isDigit)) return fail(WSAEINVAL);
    port = static_cast<unsigned>(std::stoul(digits));
    if (port > 0xFFFF) return fail(WSAEINVAL);
  }
  if (!ascii || !parseDottedQuad(narrow.substr(0, colon), bytes)) return fail(WSAEINVAL);
  result.sin_family = AF_INET;
  result.sin_port = htons(static_cast<u_short>(port));
  std::memcpy(&result.sin_addr, bytes, 4);
  std::memcpy(address, &result, sizeof result);
  *addressLength = sizeof result;
  return 0;
}

