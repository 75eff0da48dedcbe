// Windows Sockets: name resolution from a seeded table only (never real DNS).
#include "shim.h"

#include "winsockstate.h"

#include "testctl.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

using namespace shim::sockets;

namespace {

std::string lower(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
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

}  // namespace

namespace shim::sockets {

void freeEntries(ADDRINFOA* list) {
  while (list) {
    ADDRINFOA* next = list->ai_next;
    delete[] reinterpret_cast<char*>(list->ai_addr);
    delete list;
    list = next;
  }
}

}  // namespace shim::sockets

extern "C" INT WSAAPI getaddrinfo(PCSTR nodeName, PCSTR serviceName, const ADDRINFOA* hints, PADDRINFOA* result) {
  auto failWith = [](int error) {
    SetLastError(static_cast<DWORD>(error));
    return error;
  };
  if (hints) {
    shim::requireOnly("getaddrinfo", "ai_flags", static_cast<unsigned>(hints->ai_flags), AI_PASSIVE | AI_NUMERICHOST);
    if (hints->ai_socktype != 0 && hints->ai_socktype != SOCK_STREAM && hints->ai_socktype != SOCK_DGRAM)
      shim::unmodelled("getaddrinfo", "ai_socktype", static_cast<unsigned>(hints->ai_socktype));
    if (hints->ai_protocol != 0 && hints->ai_protocol != IPPROTO_TCP && hints->ai_protocol != IPPROTO_UDP)
      shim::unmodelled("getaddrinfo", "ai_protocol", static_cast<unsigned>(hints->ai_protocol));
  }
  if (auto error = shim::fault("getaddrinfo")) return failWith(static_cast<int>(*error));
  if (!result) return failWith(WSAEINVAL);
  // The hints carry no result fields.
  if (hints && (hints->ai_addrlen || hints->ai_canonname || hints->ai_addr || hints->ai_next)) {
    *result = nullptr;
    return failWith(EAI_FAIL);
  }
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

namespace testctl {

void seedHostName(const std::string& name, const std::vector<std::string>& addresses) {
  for (const std::string& text : addresses) {
    Resolved parsed;
    if (!numeric(text, parsed)) throw std::invalid_argument("seedHostName takes numeric addresses: " + text);
  }
  std::lock_guard<std::mutex> hold(guard);
  winsock.names[lower(name)] = addresses;
}

void setResolverAddressLength(size_t length) {
  std::lock_guard<std::mutex> hold(guard);
  winsock.resolverAddressLength = length;
}

size_t liveAddrInfoLists() {
  std::lock_guard<std::mutex> hold(guard);
  return winsock.liveLists.size();
}

}  // namespace testctl
