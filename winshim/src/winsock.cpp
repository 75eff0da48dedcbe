// Windows Sockets: a start count of its own, sockets as handles of its own
// table (never the POSIX descriptor behind them, never a number given out
// twice), name resolution from a seeded table only (never real DNS), and the
// documented address texts of inet_addr and WSAStringToAddressW.
#include "shim.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "hostsocket.h"
#include "testctl.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

namespace {

struct SocketEntry {
  int fd;
  int family;
  int type;
};

struct Winsock {
  int starts = 0;
  WORD highestVersion = MAKEWORD(2, 2);
  bool ipv6 = true;
  std::map<SOCKET, SocketEntry> sockets;
  SOCKET nextSocket = 0x104;
  std::map<std::string, std::vector<std::string>> names;  // lower-case name -> numeric texts
  std::set<const ADDRINFOA*> liveLists;
  size_t resolverAddressLength = 0;
};

std::mutex guard;
Winsock winsock;

int fail(int error) {
  SetLastError(static_cast<DWORD>(error));
  return SOCKET_ERROR;
}

std::string lower(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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

struct Resolved {
  int family;
  BYTE bytes[16];
  u_long scope;
};

bool numeric(const std::string& text, Resolved& out) {
  out = Resolved{};
  if (parseDottedQuad(text, out.bytes)) {
    out.family = AF_INET;
    return true;
  }
  if (parseIpv6(text, out.bytes, out.scope)) {
    out.family = AF_INET6;
    return true;
  }
  return false;
}

ADDRINFOA* makeEntry(const Resolved& address, u_short port, const ADDRINFOA* hints, size_t lengthOverride) {
  size_t natural = address.family == AF_INET ? sizeof(SOCKADDR_IN) : sizeof(SOCKADDR_IN6);
  size_t length = std::max(natural, lengthOverride);
  auto* entry = new ADDRINFOA{};
  entry->ai_family = address.family;
  entry->ai_socktype = hints ? hints->ai_socktype : 0;
  entry->ai_protocol = hints ? hints->ai_protocol : 0;
  entry->ai_addrlen = length;
  entry->ai_addr = reinterpret_cast<SOCKADDR*>(new char[length]());
  if (address.family == AF_INET) {
    auto* in = reinterpret_cast<SOCKADDR_IN*>(entry->ai_addr);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    std::memcpy(&in->sin_addr, address.bytes, 4);
  } else {
    auto* in6 = reinterpret_cast<SOCKADDR_IN6*>(entry->ai_addr);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    std::memcpy(&in6->sin6_addr, address.bytes, 16);
    in6->sin6_scope_id = address.scope;
  }
  return entry;
}

void freeEntries(ADDRINFOA* list) {
  while (list) {
    ADDRINFOA* next = list->ai_next;
    delete[] reinterpret_cast<char*>(list->ai_addr);
    delete list;
    list = next;
  }
}

}  // namespace

extern "C" int WSAAPI WSAStartup(WORD versionRequested, LPWSADATA data) {
  if (auto error = shim::fault("WSAStartup")) return static_cast<int>(*error);
  if (!data) return WSAEFAULT;
  if (LOBYTE(versionRequested) == 0) return WSAVERNOTSUPPORTED;
  std::lock_guard<std::mutex> hold(guard);
  WORD highest = winsock.highestVersion;
  // Versions compare major first: the low byte.
  auto rank = [](WORD v) { return LOBYTE(v) << 8 | HIBYTE(v); };
  WORD granted = rank(versionRequested) < rank(highest) ? versionRequested : highest;
  *data = WSADATA{};
  data->wVersion = granted;
  data->wHighVersion = highest;
  std::strcpy(data->szDescription, "WinSock 2.0");
  std::strcpy(data->szSystemStatus, "Running");
  ++winsock.starts;
  return 0;
}

extern "C" int WSAAPI WSACleanup(void) {
  if (auto error = shim::fault("WSACleanup")) return fail(static_cast<int>(*error));
  std::lock_guard<std::mutex> hold(guard);
  if (winsock.starts == 0) return fail(WSANOTINITIALISED);
  // The last cleanup closes what is still open.
  if (--winsock.starts == 0) {
    for (const auto& [socket, entry] : winsock.sockets) shim::host::closeSocket(entry.fd);
    winsock.sockets.clear();
  }
  return 0;
}

extern "C" int WSAAPI WSAGetLastError(void) { return static_cast<int>(GetLastError()); }
extern "C" void WSAAPI WSASetLastError(int error) { SetLastError(static_cast<DWORD>(error)); }

extern "C" SOCKET WSAAPI WSASocketW(int family, int type, int protocol, LPWSAPROTOCOL_INFOW info, GROUP group,
                                    DWORD flags) {
  (void)info;
  (void)group;
  (void)flags;
  if (auto error = shim::fault("WSASocketW")) {
    fail(static_cast<int>(*error));
    return INVALID_SOCKET;
  }
  std::lock_guard<std::mutex> hold(guard);
  if (winsock.starts == 0) {
    fail(WSANOTINITIALISED);
    return INVALID_SOCKET;
  }
  if (family == AF_INET6 && !winsock.ipv6) {
    fail(WSAEAFNOSUPPORT);
    return INVALID_SOCKET;
  }
  int error = 0;
  int fd = shim::host::openSocket(family, type, protocol, error);
  if (fd < 0) {
    fail(error);
    return INVALID_SOCKET;
  }
  SOCKET socket = winsock.nextSocket;
  winsock.nextSocket += 4;
  winsock.sockets[socket] = SocketEntry{fd, family, type};
  return socket;
}

extern "C" int WSAAPI closesocket(SOCKET socket) {
  if (auto error = shim::fault("closesocket")) return fail(static_cast<int>(*error));
  std::lock_guard<std::mutex> hold(guard);
  if (winsock.starts == 0) return fail(WSANOTINITIALISED);
  auto it = winsock.sockets.find(socket);
  if (it == winsock.sockets.end()) return fail(WSAENOTSOCK);
  shim::host::closeSocket(it->second.fd);
  winsock.sockets.erase(it);
  return 0;
}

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
  (void)info;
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
  if (family == AF_INET) {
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
  return fail(WSAEINVAL);
}

extern "C" INT WSAAPI getaddrinfo(PCSTR nodeName, PCSTR serviceName, const ADDRINFOA* hints, PADDRINFOA* result) {
  auto failWith = [](int error) {
    SetLastError(static_cast<DWORD>(error));
    return error;
  };
  if (auto error = shim::fault("getaddrinfo")) return failWith(static_cast<int>(*error));
  if (!result) return failWith(WSAEINVAL);
  *result = nullptr;
  std::lock_guard<std::mutex> hold(guard);
  if (winsock.starts == 0) return failWith(WSANOTINITIALISED);
  if (!nodeName && !serviceName) return failWith(EAI_NONAME);
  int family = hints ? hints->ai_family : AF_UNSPEC;
  if (family != AF_UNSPEC && family != AF_INET && family != AF_INET6) return failWith(EAI_FAMILY);
  unsigned port = 0;
  if (serviceName) {
    std::string service = serviceName;
    if (service.empty() || service.size() > 5 || !std::all_of(service.begin(), service.end(), isDigit))
      return failWith(EAI_SERVICE);
    port = static_cast<unsigned>(std::stoul(service));
    if (port > 0xFFFF) return failWith(EAI_SERVICE);
  }
  std::vector<Resolved> addresses;
  Resolved one;
  bool passive = hints && (hints->ai_flags & AI_PASSIVE);
  if (!nodeName) {
    numeric(passive ? "::" : "::1", one);
    addresses.push_back(one);
    numeric(passive ? "0.0.0.0" : "127.0.0.1", one);
    addresses.push_back(one);
  } else if (numeric(nodeName, one)) {
    addresses.push_back(one);
  } else if (hints && (hints->ai_flags & AI_NUMERICHOST)) {
    return failWith(EAI_NONAME);
  } else {
    auto it = winsock.names.find(lower(nodeName));
    if (it == winsock.names.end()) return failWith(EAI_NONAME);
    // A name seeded without addresses stands for a resolver that answers with an empty list.
    if (it->second.empty()) return 0;
    for (const std::string& text : it->second) {
      numeric(text, one);
      addresses.push_back(one);
    }
  }
  ADDRINFOA* head = nullptr;
  ADDRINFOA** tail = &head;
  for (const Resolved& address : addresses) {
    if (family != AF_UNSPEC && address.family != family) continue;
    *tail = makeEntry(address, static_cast<u_short>(port), hints, winsock.resolverAddressLength);
    tail = &(*tail)->ai_next;
  }
  if (!head) return failWith(EAI_NONAME);
  winsock.liveLists.insert(head);
  *result = head;
  return 0;
}

extern "C" void WSAAPI freeaddrinfo(PADDRINFOA list) {
  std::lock_guard<std::mutex> hold(guard);
  // Only lists that getaddrinfo gave out are freed.
  if (!list || !winsock.liveLists.erase(list)) return;
  freeEntries(list);
}

namespace shim {

void resetWinsock() {
  std::lock_guard<std::mutex> hold(guard);
  for (const auto& [socket, entry] : winsock.sockets) host::closeSocket(entry.fd);
  for (const ADDRINFOA* list : winsock.liveLists) freeEntries(const_cast<ADDRINFOA*>(list));
  winsock = Winsock();
}

bool isSocket(SOCKET socket) {
  std::lock_guard<std::mutex> hold(guard);
  return winsock.sockets.count(socket) != 0;
}

}  // namespace shim

namespace testctl {

void setWinsockVersion(WORD highest) {
  std::lock_guard<std::mutex> hold(guard);
  winsock.highestVersion = highest;
}

int winsockStarts() {
  std::lock_guard<std::mutex> hold(guard);
  return winsock.starts;
}

void seedHostName(const std::string& name, const std::vector<std::string>& addresses) {
  for (const std::string& text : addresses) {
    Resolved parsed;
    if (!numeric(text, parsed)) throw std::invalid_argument("seedHostName takes numeric addresses: " + text);
  }
  std::lock_guard<std::mutex> hold(guard);
  winsock.names[lower(name)] = addresses;
}

void setIpv6Available(bool available) {
  std::lock_guard<std::mutex> hold(guard);
  winsock.ipv6 = available;
}

void setResolverAddressLength(size_t length) {
  std::lock_guard<std::mutex> hold(guard);
  winsock.resolverAddressLength = length;
}

size_t liveAddrInfoLists() {
  std::lock_guard<std::mutex> hold(guard);
  return winsock.liveLists.size();
}

size_t openSockets() {
  std::lock_guard<std::mutex> hold(guard);
  return winsock.sockets.size();
}

}  // namespace testctl
