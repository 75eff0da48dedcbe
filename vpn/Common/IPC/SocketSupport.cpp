#include "vpn/include/SocketSupport.h"

#include "logging/ErrorNames.h"
#include "vpn/Common/IPC/SocketSupportUse.h"

#include <cstring>

volatile LONG SocketSupportUseCount = 0;
volatile LONG SocketSupportStarted = 0;

namespace {

constexpr WORD kWinsockVersion = MAKEWORD(2, 2);

// Frees a getaddrinfo list on every way out.
class CAddrInfoList {
 public:
  CAddrInfoList() = default;
  ~CAddrInfoList() {
    if (list_) freeaddrinfo(list_);
  }
  CAddrInfoList(const CAddrInfoList&) = delete;
  CAddrInfoList& operator=(const CAddrInfoList&) = delete;

  PADDRINFOA* out() { return &list_; }
  const ADDRINFOA* first() const { return list_; }

 private:
  PADDRINFOA list_ = nullptr;
};

}  // namespace

int CSocketSupportBase::startSocketSupport() {
  InterlockedIncrement(&SocketSupportUseCount);
  if (InterlockedCompareExchange(&SocketSupportStarted, 1, 0) != 0) return 0;

  WSADATA data;
  int result = WSAStartup(kWinsockVersion, &data);
  if (result != 0) {
    logDebugReturnCode("CSocketSupportBase::startSocketSupport", SOURCE_LOCATION, 'E', "WSAStartup", result,
                       nullptr, nullptr);
    InterlockedExchange(&SocketSupportStarted, 0);
    return SOCKETSUPPORT_ERROR_NOT_INITIALIZED;
  }
  if (LOBYTE(data.wVersion) != 2 || HIBYTE(data.wVersion) != 2) {
    logDebugReturnCode("CSocketSupportBase::startSocketSupport", SOURCE_LOCATION, 'E', "WSAStartup",
                       WSAVERNOTSUPPORTED, nullptr, nullptr);
    InterlockedExchange(&SocketSupportStarted, 0);
    WSACleanup();
    return SOCKETSUPPORT_ERROR_NOT_INITIALIZED;
  }
  InterlockedExchange(&SocketSupportStarted, 1);
  return 0;
}

int CSocketSupportBase::stopSocketSupport() {
  if (InterlockedExchangeAdd(&SocketSupportUseCount, -1) != 1) return 0;
  InterlockedExchange(&SocketSupportStarted, 0);
  if (WSACleanup() == SOCKET_ERROR) {
    logDebugReturnCode("CSocketSupportBase::stopSocketSupport", SOURCE_LOCATION, 'E', "WSACleanup",
                       WSAGetLastError(), nullptr, nullptr);
    return SOCKETSUPPORT_ERROR_CLEANUP;
  }
  return 0;
}

int CSocketSupportBase::resolveAddress(const char* host, uint16_t port, SOCKADDR_STORAGE* out, int socketType,
                                       int protocol) {
  if (!host || !*host || !out) return SOCKETSUPPORT_ERROR_BAD_PARAMETER;
  CSocketSupportUse support;
  if (support.status() != 0) {
    logDebugReturnCode("CSocketSupportBase::resolveAddress", SOURCE_LOCATION, 'E',
                       "CSocketSupportBase::startSocketSupport", support.status(), nullptr, nullptr);
    return support.status();
  }

  ADDRINFOA hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = socketType;
  hints.ai_protocol = protocol;
  CAddrInfoList list;
  if (getaddrinfo(host, nullptr, &hints, list.out()) != 0) {
    logDebugReturnCode("CSocketSupportBase::resolveAddress", SOURCE_LOCATION, 'E', "getaddrinfo", WSAGetLastError(),
                       nullptr, nullptr);
    return SOCKETSUPPORT_ERROR_GETADDRINFO;
  }
  const ADDRINFOA* first = list.first();
  if (!first || !first->ai_addr) return SOCKETSUPPORT_ERROR_GETADDRINFO;
  // Cutting an address to fit would hand the caller a different one.
  if (first->ai_addrlen > sizeof(SOCKADDR_STORAGE)) {
    logDebugMessage("CSocketSupportBase::resolveAddress", SOURCE_LOCATION, 'E',
                    "address of %u bytes for '%s' does not fit the %u-byte output",
                    static_cast<unsigned>(first->ai_addrlen), host, static_cast<unsigned>(sizeof(SOCKADDR_STORAGE)));
    return SOCKETSUPPORT_ERROR_GETADDRINFO;
  }

  SOCKADDR_STORAGE result;
  std::memset(&result, 0, sizeof result);
  std::memcpy(&result, first->ai_addr, first->ai_addrlen);
  // The port sits right after the family in both sockaddr_in and sockaddr_in6.
  u_short networkPort = htons(port);
  std::memcpy(reinterpret_cast<char*>(&result) + sizeof(ADDRESS_FAMILY), &networkPort, sizeof networkPort);
  std::memcpy(out, &result, sizeof result);
  return 0;
}

int CSocketSupportBase::stringToAddress(const char* text, uint32_t* out) {
  if (!text || !out) return SOCKETSUPPORT_ERROR_BAD_PARAMETER;
  CSocketSupportUse support;
  if (support.status() != 0) {
    logDebugReturnCode("CSocketSupportBase::stringToAddress", SOURCE_LOCATION, 'E',
                       "CSocketSupportBase::startSocketSupport", support.status(), nullptr, nullptr);
    return support.status();
  }
  // INADDR_NONE is kept as it comes: the caller tells a refused text from 255.255.255.255.
  *out = static_cast<uint32_t>(inet_addr(text));
  return 0;
}
