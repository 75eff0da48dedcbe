// Windows Sockets: binding, listening, connecting and accepting, the socket
// options and event selection for connect and accept, and the loopback port
// alias that keeps parallel tests apart.
#include "shim.h"

#include "winsockstate.h"

#include "testctl.h"
#include "waits.h"

#include <algorithm>
#include <cstring>

using namespace shim::sockets;

namespace {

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

}  // namespace

namespace shim::sockets {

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

}  // namespace shim::sockets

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

namespace testctl {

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

void armConnectStall(unsigned nth) {
  std::lock_guard<std::mutex> hold(guard);
  winsock.stalledConnects.insert(testctl::callCount("WSAConnect") + nth);
}

}  // namespace testctl
