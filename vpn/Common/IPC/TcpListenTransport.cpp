#include <winsock2.h>
#include <windows.h>

#include "vpn/include/TcpListenTransport.h"

#include "logging/DebugLog.h"
#include "logging/ErrorNames.h"

#include <cstring>

namespace {

constexpr int kUnixFamily = 1;

bool unspecified(const SOCKADDR_STORAGE& peer) {
  static const unsigned char kZero[16] = {};
  if (peer.ss_family == AF_INET)
    return reinterpret_cast<const SOCKADDR_IN*>(&peer)->sin_addr.s_addr == 0;
  if (peer.ss_family == AF_INET6)
    return std::memcmp(reinterpret_cast<const SOCKADDR_IN6*>(&peer)->sin6_addr.s6_addr, kZero, 16) == 0;
  return false;
}

}  // namespace

int CAcceptedSocketInfo::setSocketInfo(SOCKET accepted, const SOCKADDR_STORAGE& peer) {
  bool knownFamily = peer.ss_family == AF_INET || peer.ss_family == AF_INET6 || peer.ss_family == kUnixFamily;
  if (!knownFamily || unspecified(peer)) {
    logDebugReturnCode("CTcpListenTransport::acceptCallbackHandler", SOURCE_LOCATION, 'E',
                       "CAcceptedSocketInfo::setSocketInfo", SOCKETTRANSPORT_ERROR_BAD_PARAMETER, nullptr, nullptr);
    return SOCKETTRANSPORT_ERROR_BAD_PARAMETER;
  }
  socket = accepted;
  kind = kTransportKindTcp;
  peerAddress = peer;
  lastError = 0;
  return 0;
}

CTcpListenTransport::CTcpListenTransport(int* status, uint32_t contextIndex, IListenSocketTransportCB* listener)
    : CSocketTransport(status, contextIndex, listener), listener(listener) {}

CTcpListenTransport::~CTcpListenTransport() {
  // The accept event lives in the context's list: it goes before the socket does.
  acceptEvent.reset();
}

int CTcpListenTransport::initiateListening(CIPAddr& address, uint16_t port, int backlog) {
  const char* function = "CTcpListenTransport::initiateListening";
  if (socket != INVALID_SOCKET) return SOCKETTRANSPORT_ERROR_SOCKET_ALREADY_IN_USE;
  bool ipv6 = address.isIPv6Address();
  int status = [&]() -> int {
    int code = createSocket(ipv6 ? AF_INET6 : AF_INET);
    if (code != 0) {
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CSocketTransport::createSocket", code, nullptr, nullptr);
      return code;
    }
    int exclusive = 1;
    if (setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                   sizeof exclusive) != 0) {
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "::setsockopt", WSAGetLastError(), nullptr, nullptr);
      return SOCKETTRANSPORT_ERROR_REUSEADDR;
    }
    localAddress = SOCKADDR_STORAGE{};
    int length;
    if (ipv6) {
      auto* in6 = reinterpret_cast<SOCKADDR_IN6*>(&localAddress);
      in6->sin6_family = AF_INET6;
      std::memcpy(in6->sin6_addr.s6_addr, address.getAddressBytes(), 16);
      in6->sin6_port = htons(port);
      length = sizeof(SOCKADDR_IN6);
    } else {
      auto* in = reinterpret_cast<SOCKADDR_IN*>(&localAddress);
      in->sin_family = AF_INET;
      std::memcpy(&in->sin_addr, address.getAddressBytes(), 4);
      in->sin_port = htons(port);
      length = sizeof(SOCKADDR_IN);
    }
    if (bind(socket, reinterpret_cast<const SOCKADDR*>(&localAddress), length) != 0) {
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "::bind", WSAGetLastError(), nullptr,
                         "unable to bind to [%s]:%u", address.getIPAddrStr(), static_cast<unsigned>(port));
      return SOCKETTRANSPORT_ERROR_BIND;
    }
    length = sizeof localAddress;
    if (getsockname(socket, reinterpret_cast<SOCKADDR*>(&localAddress), &length) != 0) {
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "::getsockname", WSAGetLastError(), nullptr, nullptr);
      return SOCKETTRANSPORT_ERROR_GETSOCKNAME;
    }
    acceptEvent.reset(new CCEvent(&code, &context->getEventList(), kEventTypeFront, acceptCallbackHandler, this, 0));
    if (code != 0) {
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CCEvent", code, nullptr, nullptr);
      return code;
    }
    if (WSAEventSelect(socket, acceptEvent->getHandle(), FD_ACCEPT) != 0) {
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "::WSAEventSelect", WSAGetLastError(), nullptr, nullptr);
      return SOCKETTRANSPORT_ERROR_EVENT_SELECT;
    }
    if (listen(socket, backlog) != 0) {
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "::listen", WSAGetLastError(), nullptr, nullptr);
      return SOCKETTRANSPORT_ERROR_LISTEN;
    }
    return 0;
  }();
  if (status != 0) {
    int code = terminateListening();
    if (code != 0)
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CSocketTransport::terminateListening", code, nullptr,
                         nullptr);
  }
  return status;
}

int CTcpListenTransport::terminateListening() {
  int code = terminateConnection();
  if (code != 0)
    logDebugReturnCode("CTcpListenTransport::terminateListening", SOURCE_LOCATION, 'E',
                       "CSocketTransport::terminateConnection", code, nullptr, nullptr);
  acceptEvent.reset();
  return code;
}

void CTcpListenTransport::acceptCallbackHandler(void* userData, uint32_t) {
  const char* function = "CTcpListenTransport::acceptCallbackHandler";
  if (!callbackMayRun(userData, function, SOURCE_LOCATION)) return;
  auto* self = static_cast<CTcpListenTransport*>(userData);
  CAcceptedSocketInfo info;
  info.contextIndex = self->contextIndex();
  SOCKADDR_STORAGE peer{};
  int peerLength = sizeof peer;
  SOCKET accepted = INVALID_SOCKET;
  int status = [&]() -> int {
    if (self->socket == INVALID_SOCKET) {
      logDebugMessage(function, SOURCE_LOCATION, 'E', "Socket handle is invalid");
      return SOCKETTRANSPORT_ERROR_NO_SOCKET_HANDLE;
    }
    accepted = WSAAccept(self->socket, reinterpret_cast<SOCKADDR*>(&peer), &peerLength, nullptr, 0);
    if (accepted == INVALID_SOCKET) {
      info.lastError = WSAGetLastError();
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "::WSAAccept", info.lastError, nullptr, nullptr);
      return SOCKETTRANSPORT_ERROR_ACCEPT;
    }
    // The accepted socket would otherwise inherit the FD_ACCEPT selection.
    if (WSAEventSelect(accepted, nullptr, 0) != 0) {
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "::WSAEventSelect", WSAGetLastError(), nullptr, nullptr);
      return SOCKETTRANSPORT_ERROR_EVENT_SELECT;
    }
    return info.setSocketInfo(accepted, peer);
  }();
  // The listener may terminate or re-open listening here: from now on only
  // locals are touched.
  IListenSocketTransportCB* listener = self->listener;
  int taken = listener->OnSocketAcceptComplete(status, &info);
  if (status == 0 && taken == 0) return;
  if (taken != 0)
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "IListenSocketTransportCB::OnSocketAcceptComplete", taken,
                       nullptr, nullptr);
  if (accepted != INVALID_SOCKET) {
    int code = CSocketSupport::CloseSocket(accepted);
    if (code != 0)
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CSocketSupport::CloseSocket", code, nullptr, nullptr);
  }
}
