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

constexpr int64_t kUnansweredConnectMilliseconds = 21000;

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
  if (!address || length < addressLength(*entry)) return fail(WSAEFAULT);
  SOCKADDR_STORAGE real = toReal(address, length);
  int error = shim::host::bindTo(entry->fd, &real, length);
  return error ? fail(error) : 0;
}

extern "C" int WSAAPI listen(SOCKET socket, int backlog) {
  // SOMAXCONN_HINT's negative backlogs have bounds of Windows' own.
  if (backlog < 0) shim::unmodelled("listen", "backlog", static_cast<unsigned long long>(static_cast<long long>(backlog)));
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
  if (!address || !length || *length < addressLength(*entry)) return fail(WSAEFAULT);
  int error = shim::host::localName(entry->fd, address, length);
  if (error) return fail(error);
  toAlias(address, *length);
  return 0;
}

extern "C" int WSAAPI setsockopt(SOCKET socket, int level, int name, const char* value, int length) {
  if (level != SOL_SOCKET) shim::unmodelled("setsockopt", "level", static_cast<unsigned>(level));
  int needed = 0;
  switch (name) {
    case SO_EXCLUSIVEADDRUSE:
    case SO_SNDBUF:
    case SO_RCVBUF: needed = sizeof(int); break;
    case SO_LINGER: needed = sizeof(LINGER); break;
    default: shim::unmodelled("setsockopt", "SOL_SOCKET optname", static_cast<unsigned>(name));
  }
  if (auto error = shim::fault("setsockopt")) return fail(static_cast<int>(*error));
  std::lock_guard<std::mutex> hold(guard);
  SocketEntry* entry = entryOf(socket);
  if (!entry) return fail(WSAENOTSOCK);
  if (!value || length < needed) return fail(WSAEFAULT);
  int error = 0;
  if (name == SO_SNDBUF || name == SO_RCVBUF) {
    int bytes;
    std::memcpy(&bytes, value, sizeof bytes);
    error = shim::host::setBufferSize(entry->fd, name == SO_SNDBUF, bytes);
  } else if (name == SO_LINGER) {
    LINGER linger;
    std::memcpy(&linger, value, sizeof linger);
    error = shim::host::setLinger(entry->fd, linger.l_onoff != 0, linger.l_linger);
  }
  // SO_EXCLUSIVEADDRUSE: a Linux socket without SO_REUSEADDR already keeps
  // its port to itself, and no socket here can take it over. Turned off, the
  // port could be taken over on Windows, which nothing here models.
  if (name == SO_EXCLUSIVEADDRUSE) {
    int on;
    std::memcpy(&on, value, sizeof on);
    if (!on) shim::unmodelled("setsockopt", "SO_EXCLUSIVEADDRUSE optval", 0);
  }
  return error ? fail(error) : 0;
}

extern "C" int WSAAPI WSAConnect(SOCKET socket, const struct sockaddr* address, int length, LPWSABUF callerData,
                                 LPWSABUF calleeData, LPQOS sqos, LPQOS gqos) {
  // Connect data and QoS are not part of TCP or UDP here.
  if (callerData) shim::unmodelled("WSAConnect", "lpCallerData", reinterpret_cast<uintptr_t>(callerData));
  if (calleeData) shim::unmodelled("WSAConnect", "lpCalleeData", reinterpret_cast<uintptr_t>(calleeData));
  if (sqos) shim::unmodelled("WSAConnect", "lpSQOS", reinterpret_cast<uintptr_t>(sqos));
  if (gqos) shim::unmodelled("WSAConnect", "lpGQOS", reinterpret_cast<uintptr_t>(gqos));
  if (auto error = shim::fault("WSAConnect")) return fail(static_cast<int>(*error));
  std::lock_guard<std::mutex> hold(guard);
  SocketEntry* entry = entryOf(socket);
  if (!entry) return fail(WSAENOTSOCK);
  if (!address || length < addressLength(*entry)) return fail(WSAEFAULT);
  if (entry->connect == ConnectState::Pending) return fail(WSAEALREADY);
  bool stalled = winsock.stalledConnects.erase(testctl::callCount("WSAConnect")) != 0;
  SOCKADDR_STORAGE real = toReal(address, length);
  int error = shim::host::connectTo(entry->fd, &real, length);
  if (!entry->nonBlocking) {
    if (!stalled) return error ? fail(error) : 0;
    // Windows retries an unanswered connect twice, 3 + 6 + 12 s, then gives up.
    shim::passTime(kUnansweredConnectMilliseconds);
    return fail(WSAETIMEDOUT);
  }
  // A non-blocking connect always ends through FD_CONNECT.
  entry->connect = ConnectState::Pending;
  entry->connectError = error == WSAEWOULDBLOCK ? -1 : error;
  entry->stalled = stalled;
  return fail(WSAEWOULDBLOCK);
}

// The callback data counts only with a condition function.
extern "C" SOCKET WSAAPI WSAAccept(SOCKET socket, struct sockaddr* address, LPINT length, LPCONDITIONPROC condition,
                                   DWORD_PTR) {
  if (condition) shim::unmodelled("WSAAccept", "lpfnCondition", reinterpret_cast<uintptr_t>(condition));
  auto armed = shim::fault("WSAAccept");
  std::lock_guard<std::mutex> hold(guard);
  SocketEntry* entry = entryOf(socket);
  if (!entry) {
    fail(WSAENOTSOCK);
    return INVALID_SOCKET;
  }
  // A peer address that would not fit leaves the connection queued.
  if (address && (!length || *length < addressLength(*entry))) {
    fail(WSAEFAULT);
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
  accepted.overlappedIo = entry->overlappedIo;
  accepted.nonBlocking = entry->nonBlocking;
  if (accepted.nonBlocking) shim::host::setNonBlocking(fd);
  accepted.selectedEvent = entry->selectedEvent;
  accepted.selectedMask = entry->selectedMask;
  if (address) {
    std::memcpy(address, &peer, static_cast<size_t>(std::min(*length, peerLength)));
    *length = peerLength;
  }
  SOCKET handle = winsock.nextSocket;
  winsock.nextSocket += 4;
  winsock.sockets[handle] = std::move(accepted);
  return handle;
}

// Only the connect and accept notifications are recorded.
extern "C" int WSAAPI WSAEventSelect(SOCKET socket, WSAEVENT event, long networkEvents) {
  shim::requireOnly("WSAEventSelect", "lNetworkEvents", static_cast<unsigned long>(networkEvents), FD_CONNECT | FD_ACCEPT);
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
  progress(false);
  return 0;
}

extern "C" int WSAAPI WSAEnumNetworkEvents(SOCKET socket, WSAEVENT event, LPWSANETWORKEVENTS networkEvents) {
  if (auto error = shim::fault("WSAEnumNetworkEvents")) return fail(static_cast<int>(*error));
  std::lock_guard<std::mutex> hold(guard);
  SocketEntry* entry = entryOf(socket);
  if (!entry) return fail(WSAENOTSOCK);
  if (!networkEvents) return fail(WSAEFAULT);
  progress(false);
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
