// Windows Sockets: a start count of its own, sockets as handles of its own
// table (never the POSIX descriptor behind them, never a number given out
// twice), name resolution from a seeded table only (never real DNS), and the
// documented address texts of inet_addr and WSAStringToAddressW.
//
// Overlapped transfers try the real socket at once; what cannot finish stays
// pending and progresses in every shim wait and socket call, completing by
// filling its OVERLAPPED and setting its event. Cancelled operations complete
// with 995 at the next progress point, so an OVERLAPPED freed too early shows.
#include "shim.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "hostsocket.h"
#include "waits.h"
#include "testctl.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

namespace {

// One overlapped transfer not yet completed. The buffers and addresses are the
// caller's, valid until the completion by contract.
struct PendingOp {
  OVERLAPPED* overlapped;
  bool send;
  char* buffer;
  ULONG length;
  ULONG done;
  size_t limit;  // a short-transfer fault: at most this many bytes
  SOCKADDR_STORAGE to;
  int toLength;
  SOCKADDR* from;
  LPINT fromLength;
  bool cancelled;
};

enum class ConnectState { None, Pending, Done };

struct SocketEntry {
  int fd;
  int family;
  int type;
  bool nonBlocking = false;
  bool listening = false;
  HANDLE selectedEvent = nullptr;
  long selectedMask = 0;
  long recorded = 0;
  int errors[FD_MAX_EVENTS] = {};
  bool acceptArmed = true;
  ConnectState connect = ConnectState::None;
  int connectError = -1;  // known at once (a refusal on loopback), else -1
  bool stalled = false;
  std::deque<PendingOp> ops;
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
  std::deque<PendingOp> orphans;  // cancelled by closesocket: their socket is gone
  u_short aliasPort = 0;
  u_short realPort = 0;
  int sendBufferSize = 0;
  std::map<std::string, std::map<unsigned, size_t>> shortTransfers;
  std::set<unsigned> stalledConnects;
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
  if (winsock.sendBufferSize) shim::host::setBufferSize(fd, true, winsock.sendBufferSize);
  SocketEntry entry;
  entry.fd = fd;
  entry.family = family;
  entry.type = type;
  winsock.sockets[socket] = std::move(entry);
  return socket;
}

extern "C" int WSAAPI closesocket(SOCKET socket) {
  if (auto error = shim::fault("closesocket")) return fail(static_cast<int>(*error));
  std::lock_guard<std::mutex> hold(guard);
  if (winsock.starts == 0) return fail(WSANOTINITIALISED);
  auto it = winsock.sockets.find(socket);
  if (it == winsock.sockets.end()) return fail(WSAENOTSOCK);
  for (PendingOp& op : it->second.ops) {
    op.cancelled = true;
    winsock.orphans.push_back(op);
  }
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

namespace {

SocketEntry* entryOf(SOCKET socket) {
  auto it = winsock.sockets.find(socket);
  return it == winsock.sockets.end() ? nullptr : &it->second;
}

bool isLoopback(const SOCKADDR_STORAGE& address) {
  if (address.ss_family == AF_INET)
    return reinterpret_cast<const SOCKADDR_IN*>(&address)->sin_addr.S_un.S_un_b.s_b1 == 127;
  if (address.ss_family == AF_INET6) {
    const BYTE* bytes = reinterpret_cast<const SOCKADDR_IN6*>(&address)->sin6_addr.s6_addr;
    static const BYTE kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(bytes, kLoopback, 16) == 0;
  }
  return false;
}

// Both families keep the port at the same offset.
u_short& portOf(SOCKADDR_STORAGE& address) { return reinterpret_cast<SOCKADDR_IN*>(&address)->sin_port; }

// The aliased loopback port goes to the real one chosen for this test.
SOCKADDR_STORAGE toReal(const SOCKADDR* address, int length) {
  SOCKADDR_STORAGE copy{};
  if (address && length > 0) std::memcpy(&copy, address, std::min<size_t>(static_cast<size_t>(length), sizeof copy));
  if (winsock.aliasPort && isLoopback(copy) && ntohs(portOf(copy)) == winsock.aliasPort)
    portOf(copy) = htons(winsock.realPort);
  return copy;
}

void toAlias(SOCKADDR* address, int length) {
  if (!address || length < static_cast<int>(sizeof(SOCKADDR_IN))) return;
  SOCKADDR_STORAGE copy{};
  std::memcpy(&copy, address, std::min<size_t>(static_cast<size_t>(length), sizeof copy));
  if (winsock.aliasPort && isLoopback(copy) && ntohs(portOf(copy)) == winsock.realPort)
    reinterpret_cast<SOCKADDR_IN*>(address)->sin_port = htons(winsock.aliasPort);
}

// The transfer limit armed for this call of `function`, if any.
size_t transferLimit(const char* function) {
  auto plan = winsock.shortTransfers.find(function);
  if (plan == winsock.shortTransfers.end()) return SIZE_MAX;
  auto it = plan->second.find(testctl::callCount(function));
  if (it == plan->second.end()) return SIZE_MAX;
  size_t limit = it->second;
  plan->second.erase(it);
  return limit;
}

void complete(PendingOp& op, DWORD error) {
  // The WSA error itself stands in Internal; only "pending or not" is read.
  testctl::completeOverlapped(op.overlapped, error, op.done);
}

// One attempt; true when the operation is finished (completed or failed).
bool attempt(SocketEntry& entry, PendingOp& op) {
  if (op.cancelled) {
    complete(op, WSA_OPERATION_ABORTED);
    return true;
  }
  int error = 0;
  if (!op.send) {
    size_t want = std::min<size_t>(op.length, op.limit);
    long got = shim::host::receive(entry.fd, op.buffer, want, true, op.from, op.fromLength, error);
    if (got < 0 && error == WSAEWOULDBLOCK) return false;
    if (got < 0) {
      complete(op, static_cast<DWORD>(error));
      return true;
    }
    op.done = static_cast<ULONG>(got);
    toAlias(op.from, op.fromLength ? *op.fromLength : 0);
    complete(op, 0);
    return true;
  }
  bool datagram = entry.type == SOCK_DGRAM;
  while (op.done < op.length) {
    size_t want = std::min<size_t>(op.length - op.done, op.limit - std::min<size_t>(op.limit, op.done));
    if (want == 0) break;
    long sent = shim::host::sendTo(entry.fd, op.buffer + op.done, want, true, op.toLength ? &op.to : nullptr,
                                   op.toLength, error);
    if (sent < 0 && error == WSAEWOULDBLOCK) return false;
    if (sent < 0) {
      complete(op, static_cast<DWORD>(error));
      return true;
    }
    op.done += static_cast<ULONG>(sent);
    if (datagram) break;
  }
  complete(op, 0);
  return true;
}

// Moves everything that can move now; returns what a blocked wait must watch.
std::vector<shim::host::Watch> progress() {
  for (PendingOp& op : winsock.orphans) complete(op, WSA_OPERATION_ABORTED);
  winsock.orphans.clear();
  std::vector<shim::host::Watch> watches;
  for (auto& [socket, entry] : winsock.sockets) {
    // Reads and writes complete in the order they were posted, each direction on its own.
    for (bool send : {false, true}) {
      for (auto it = entry.ops.begin(); it != entry.ops.end();) {
        if (it->send != send) {
          ++it;
          continue;
        }
        if (!attempt(entry, *it)) {
          watches.push_back({entry.fd, !send, send});
          break;
        }
        it = entry.ops.erase(it);
      }
    }
    if ((entry.selectedMask & FD_CONNECT) && entry.connect == ConnectState::Pending && !entry.stalled) {
      bool ended = entry.connectError >= 0 || shim::host::ready({{entry.fd, false, true}})[0];
      if (ended) {
        entry.errors[FD_CONNECT_BIT] = entry.connectError >= 0 ? entry.connectError : shim::host::pendingError(entry.fd);
        entry.connect = ConnectState::Done;
        entry.recorded |= FD_CONNECT;
        shim::signalObject(entry.selectedEvent);
      } else {
        watches.push_back({entry.fd, false, true});
      }
    }
    if ((entry.selectedMask & FD_ACCEPT) && entry.listening && entry.acceptArmed) {
      if (shim::host::ready({{entry.fd, true, false}})[0]) {
        entry.acceptArmed = false;
        entry.recorded |= FD_ACCEPT;
        entry.errors[FD_ACCEPT_BIT] = 0;
        shim::signalObject(entry.selectedEvent);
      } else {
        watches.push_back({entry.fd, true, false});
      }
    }
  }
  return watches;
}

// Shared by the four transfer calls.
int transfer(const char* function, SOCKET socket, LPWSABUF buffers, DWORD count, LPDWORD transferred, bool send,
             const SOCKADDR* to, int toLength, SOCKADDR* from, LPINT fromLength, LPWSAOVERLAPPED overlapped) {
  if (auto error = shim::fault(function)) return fail(static_cast<int>(*error));
  std::lock_guard<std::mutex> hold(guard);
  if (winsock.starts == 0) return fail(WSANOTINITIALISED);
  SocketEntry* entry = entryOf(socket);
  if (!entry) return fail(WSAENOTSOCK);
  // This project passes one buffer; more would need gathering.
  if (!buffers || count != 1) return fail(WSAEINVAL);
  size_t limit = transferLimit(function);
  progress();
  if (!overlapped) {
    int error = 0;
    size_t want = std::min<size_t>(buffers[0].len, limit);
    long moved;
    if (send) {
      SOCKADDR_STORAGE real = toReal(to, toLength);
      moved = shim::host::sendTo(entry->fd, buffers[0].buf, want, entry->nonBlocking, to ? &real : nullptr, toLength,
                                 error);
    } else {
      moved = shim::host::receive(entry->fd, buffers[0].buf, want, entry->nonBlocking, from, fromLength, error);
      if (moved >= 0) toAlias(from, fromLength ? *fromLength : 0);
    }
    if (moved < 0) return fail(error);
    if (transferred) *transferred = static_cast<DWORD>(moved);
    return 0;
  }
  PendingOp op{};
  op.overlapped = overlapped;
  op.send = send;
  op.buffer = buffers[0].buf;
  op.length = buffers[0].len;
  op.limit = limit;
  if (to) {
    op.to = toReal(to, toLength);
    op.toLength = toLength;
  }
  op.from = from;
  op.fromLength = fromLength;
  overlapped->Internal = STATUS_PENDING;
  overlapped->InternalHigh = 0;
  // A transfer behind others of its direction waits its turn.
  bool queued = std::any_of(entry->ops.begin(), entry->ops.end(), [&](const PendingOp& o) { return o.send == send; });
  if (!queued && attempt(*entry, op)) {
    if (overlapped->Internal != 0) {
      // A failed post reports through its result only.
      DWORD error = static_cast<DWORD>(overlapped->Internal);
      shim::resetObject(overlapped->hEvent);
      return fail(static_cast<int>(error));
    }
    if (transferred) *transferred = op.done;
    return 0;
  }
  entry->ops.push_back(op);
  return fail(WSA_IO_PENDING);
}

}  // namespace

extern "C" int WSAAPI bind(SOCKET socket, const struct sockaddr* address, int length) {
  if (auto error = shim::fault("bind")) return fail(static_cast<int>(*error));
  std::lock_guard<std::mutex> hold(guard);
  SocketEntry* entry = entryOf(socket);
  if (!entry) return fail(WSAENOTSOCK);
  if (!address) return fail(WSAEFAULT);
  SOCKADDR_STORAGE real = toReal(address, length);
  int error = shim::host::bindTo(entry->fd, &real, length);
  return error ? fail(error) : 0;
}

extern "C" int WSAAPI listen(SOCKET socket, int backlog) {
  if (auto error = shim::fault("listen")) return fail(static_cast<int>(*error));
  std::lock_guard<std::mutex> hold(guard);
  SocketEntry* entry = entryOf(socket);
  if (!entry) return fail(WSAENOTSOCK);
  int error = shim::host::listenOn(entry->fd, backlog);
  if (error) return fail(error);
  entry->listening = true;
  return 0;
}

extern "C" int WSAAPI getsockname(SOCKET socket, struct sockaddr* address, int* length) {
  if (auto error = shim::fault("getsockname")) return fail(static_cast<int>(*error));
  std::lock_guard<std::mutex> hold(guard);
  SocketEntry* entry = entryOf(socket);
  if (!entry) return fail(WSAENOTSOCK);
  if (!address || !length) return fail(WSAEFAULT);
  int error = shim::host::localName(entry->fd, address, length);
  if (error) return fail(error);
  toAlias(address, *length);
  return 0;
}

extern "C" int WSAAPI setsockopt(SOCKET socket, int level, int name, const char* value, int length) {
  if (auto error = shim::fault("setsockopt")) return fail(static_cast<int>(*error));
  std::lock_guard<std::mutex> hold(guard);
  SocketEntry* entry = entryOf(socket);
  if (!entry) return fail(WSAENOTSOCK);
  if (level != SOL_SOCKET || !value) return fail(WSAEINVAL);
  int error = 0;
  switch (name) {
    // A Linux socket without SO_REUSEADDR already keeps its port to itself.
    case SO_EXCLUSIVEADDRUSE:
      if (length < static_cast<int>(sizeof(int))) return fail(WSAEFAULT);
      break;
    case SO_SNDBUF:
    case SO_RCVBUF: {
      if (length < static_cast<int>(sizeof(int))) return fail(WSAEFAULT);
      int bytes;
      std::memcpy(&bytes, value, sizeof bytes);
      error = shim::host::setBufferSize(entry->fd, name == SO_SNDBUF, bytes);
      break;
    }
    case SO_LINGER: {
      if (length < static_cast<int>(sizeof(LINGER))) return fail(WSAEFAULT);
      LINGER linger;
      std::memcpy(&linger, value, sizeof linger);
      error = shim::host::setLinger(entry->fd, linger.l_onoff != 0, linger.l_linger);
      break;
    }
    default:
      return fail(WSAEINVAL);
  }
  return error ? fail(error) : 0;
}

extern "C" int WSAAPI WSAConnect(SOCKET socket, const struct sockaddr* address, int length, LPWSABUF, LPWSABUF, LPQOS,
                                 LPQOS) {
  if (auto error = shim::fault("WSAConnect")) return fail(static_cast<int>(*error));
  std::lock_guard<std::mutex> hold(guard);
  SocketEntry* entry = entryOf(socket);
  if (!entry) return fail(WSAENOTSOCK);
  if (!address) return fail(WSAEFAULT);
  if (entry->connect == ConnectState::Pending) return fail(WSAEALREADY);
  SOCKADDR_STORAGE real = toReal(address, length);
  int error = shim::host::connectTo(entry->fd, &real, length);
  if (!entry->nonBlocking) return error ? fail(error) : 0;
  // A non-blocking connect always ends through FD_CONNECT.
  entry->connect = ConnectState::Pending;
  entry->connectError = error == WSAEWOULDBLOCK ? -1 : error;
  entry->stalled = winsock.stalledConnects.erase(testctl::callCount("WSAConnect")) != 0;
  return fail(WSAEWOULDBLOCK);
}

extern "C" SOCKET WSAAPI WSAAccept(SOCKET socket, struct sockaddr* address, LPINT length, LPCONDITIONPROC,
                                   DWORD_PTR) {
  auto armed = shim::fault("WSAAccept");
  std::lock_guard<std::mutex> hold(guard);
  SocketEntry* entry = entryOf(socket);
  if (!entry) {
    fail(WSAENOTSOCK);
    return INVALID_SOCKET;
  }
  entry->acceptArmed = true;
  entry->recorded &= ~FD_ACCEPT;
  SOCKADDR_STORAGE peer{};
  int peerLength = sizeof peer;
  int error = 0;
  int fd = -1;
  // A blocking listener waits in accept; a selected one never does.
  if (entry->nonBlocking || armed) {
    if (shim::host::ready({{entry->fd, true, false}})[0]) fd = shim::host::acceptFrom(entry->fd, &peer, &peerLength, error);
    else error = WSAEWOULDBLOCK;
  } else {
    fd = shim::host::acceptFrom(entry->fd, &peer, &peerLength, error);
  }
  if (armed) {
    // The armed failure takes the connection with it, as a peer reset would.
    if (fd >= 0) shim::host::closeSocket(fd);
    fail(static_cast<int>(*armed));
    return INVALID_SOCKET;
  }
  if (fd < 0) {
    fail(error);
    return INVALID_SOCKET;
  }
  if (winsock.sendBufferSize) shim::host::setBufferSize(fd, true, winsock.sendBufferSize);
  SocketEntry accepted;
  accepted.fd = fd;
  accepted.family = entry->family;
  accepted.type = entry->type;
  // The accepted socket inherits the listener's mode and selection.
  accepted.nonBlocking = entry->nonBlocking;
  if (accepted.nonBlocking) shim::host::setNonBlocking(fd);
  accepted.selectedEvent = entry->selectedEvent;
  accepted.selectedMask = entry->selectedMask;
  if (address && length) {
    int copy = std::min(*length, peerLength);
    std::memcpy(address, &peer, static_cast<size_t>(std::max(copy, 0)));
    *length = peerLength;
  }
  SOCKET handle = winsock.nextSocket;
  winsock.nextSocket += 4;
  winsock.sockets[handle] = std::move(accepted);
  return handle;
}

extern "C" int WSAAPI WSAEventSelect(SOCKET socket, WSAEVENT event, long networkEvents) {
  if (auto error = shim::fault("WSAEventSelect")) return fail(static_cast<int>(*error));
  std::lock_guard<std::mutex> hold(guard);
  SocketEntry* entry = entryOf(socket);
  if (!entry) return fail(WSAENOTSOCK);
  if (networkEvents && !event) return fail(WSAEINVAL);
  // Any selection, even none, leaves the socket non-blocking.
  if (!entry->nonBlocking) {
    int error = shim::host::setNonBlocking(entry->fd);
    if (error) return fail(error);
    entry->nonBlocking = true;
  }
  entry->selectedEvent = networkEvents ? event : nullptr;
  entry->selectedMask = networkEvents;
  progress();
  return 0;
}

extern "C" int WSAAPI WSAEnumNetworkEvents(SOCKET socket, WSAEVENT event, LPWSANETWORKEVENTS networkEvents) {
  if (auto error = shim::fault("WSAEnumNetworkEvents")) return fail(static_cast<int>(*error));
  std::lock_guard<std::mutex> hold(guard);
  SocketEntry* entry = entryOf(socket);
  if (!entry) return fail(WSAENOTSOCK);
  if (!networkEvents) return fail(WSAEFAULT);
  progress();
  networkEvents->lNetworkEvents = entry->recorded;
  std::memcpy(networkEvents->iErrorCode, entry->errors, sizeof entry->errors);
  entry->recorded = 0;
  if (event) shim::resetObject(event);
  return 0;
}

extern "C" int WSAAPI WSARecv(SOCKET socket, LPWSABUF buffers, DWORD count, LPDWORD received, LPDWORD flags,
                              LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE) {
  if (flags) *flags = 0;
  return transfer("WSARecv", socket, buffers, count, received, false, nullptr, 0, nullptr, nullptr, overlapped);
}

extern "C" int WSAAPI WSASend(SOCKET socket, LPWSABUF buffers, DWORD count, LPDWORD sent, DWORD,
                              LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE) {
  return transfer("WSASend", socket, buffers, count, sent, true, nullptr, 0, nullptr, nullptr, overlapped);
}

extern "C" int WSAAPI WSARecvFrom(SOCKET socket, LPWSABUF buffers, DWORD count, LPDWORD received, LPDWORD flags,
                                  struct sockaddr* from, LPINT fromLength, LPWSAOVERLAPPED overlapped,
                                  LPWSAOVERLAPPED_COMPLETION_ROUTINE) {
  if (flags) *flags = 0;
  return transfer("WSARecvFrom", socket, buffers, count, received, false, nullptr, 0, from, fromLength, overlapped);
}

extern "C" int WSAAPI WSASendTo(SOCKET socket, LPWSABUF buffers, DWORD count, LPDWORD sent, DWORD,
                                const struct sockaddr* to, int toLength, LPWSAOVERLAPPED overlapped,
                                LPWSAOVERLAPPED_COMPLETION_ROUTINE) {
  return transfer("WSASendTo", socket, buffers, count, sent, true, to, toLength, nullptr, nullptr, overlapped);
}

extern "C" BOOL WSAAPI WSAGetOverlappedResult(SOCKET socket, LPWSAOVERLAPPED overlapped, LPDWORD transferred,
                                              BOOL wait, LPDWORD flags) {
  if (auto error = shim::fault("WSAGetOverlappedResult")) {
    fail(static_cast<int>(*error));
    return FALSE;
  }
  if (!overlapped || !transferred) {
    fail(WSAEFAULT);
    return FALSE;
  }
  for (;;) {
    std::vector<shim::host::Watch> watches;
    {
      std::lock_guard<std::mutex> hold(guard);
      // A closed socket's cancelled operations still complete here.
      if (!entryOf(socket) && winsock.orphans.empty() && overlapped->Internal == STATUS_PENDING) {
        fail(WSAENOTSOCK);
        return FALSE;
      }
      watches = progress();
    }
    if (overlapped->Internal != STATUS_PENDING) break;
    if (!wait) {
      fail(WSA_IO_INCOMPLETE);
      return FALSE;
    }
    shim::host::block(watches);
  }
  if (flags) *flags = 0;
  *transferred = static_cast<DWORD>(overlapped->InternalHigh);
  if (overlapped->Internal != 0) {
    fail(static_cast<int>(overlapped->Internal));
    return FALSE;
  }
  return TRUE;
}

namespace {

// Marks the socket's pending operations cancelled: all of them, or the one
// of `only`. Finding none fails only where the call documents it.
BOOL cancelOperations(const char* function, HANDLE file, LPOVERLAPPED only, bool noneFails) {
  if (auto error = shim::fault(function)) {
    SetLastError(*error);
    return FALSE;
  }
  std::lock_guard<std::mutex> hold(guard);
  SocketEntry* entry = entryOf(reinterpret_cast<SOCKET>(file));
  if (!entry) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  bool found = false;
  for (PendingOp& op : entry->ops) {
    if (only && op.overlapped != only) continue;
    op.cancelled = true;
    found = true;
  }
  if (!found && noneFails) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

extern "C" BOOL WINAPI CancelIo(HANDLE file) { return cancelOperations("CancelIo", file, nullptr, false); }

extern "C" BOOL WINAPI CancelIoEx(HANDLE file, LPOVERLAPPED overlapped) {
  return cancelOperations("CancelIoEx", file, overlapped, true);
}

namespace shim {

std::vector<host::Watch> progressSockets() {
  std::lock_guard<std::mutex> hold(guard);
  return progress();
}

void resetWinsock() {
  std::lock_guard<std::mutex> hold(guard);
  // What is still pending belongs to objects of the last test: never written.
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

u_short aliasLoopbackPort(u_short port, u_short realPort) {
  std::lock_guard<std::mutex> hold(guard);
  if (realPort) {
    winsock.aliasPort = port;
    winsock.realPort = realPort;
  } else if (winsock.aliasPort != port || !winsock.realPort) {
    winsock.aliasPort = port;
    winsock.realPort = shim::host::freeLoopbackPort();
  }
  return winsock.realPort;
}

void armShortTransfer(const std::string& function, unsigned nth, size_t bytes) {
  std::lock_guard<std::mutex> hold(guard);
  winsock.shortTransfers[function][testctl::callCount(function) + nth] = bytes;
}

void armConnectStall(unsigned nth) {
  std::lock_guard<std::mutex> hold(guard);
  winsock.stalledConnects.insert(testctl::callCount("WSAConnect") + nth);
}

void setSendBufferSize(int bytes) {
  std::lock_guard<std::mutex> hold(guard);
  winsock.sendBufferSize = bytes;
}

size_t pendingOperations() {
  std::lock_guard<std::mutex> hold(guard);
  size_t count = winsock.orphans.size();
  for (const auto& [socket, entry] : winsock.sockets) count += entry.ops.size();
  return count;
}

}  // namespace testctl
