// Windows Sockets: a start count of its own, and sockets as handles of its
// own table (never the POSIX descriptor behind them, never a number given out
// twice). Address texts, name resolution, connections and transfers have
// files of their own (winsock*.cpp).
#include "shim.h"

#include "winsockstate.h"

#include "testctl.h"

#include <cstring>

namespace shim::sockets {

std::mutex guard;
Winsock winsock;

int fail(int error) {
  SetLastError(static_cast<DWORD>(error));
  return SOCKET_ERROR;
}

SocketEntry* entryOf(SOCKET socket) {
  auto it = winsock.sockets.find(socket);
  return it == winsock.sockets.end() ? nullptr : &it->second;
}

int addressLength(const SocketEntry& entry) {
  return entry.family == AF_INET6 ? static_cast<int>(sizeof(SOCKADDR_IN6)) : static_cast<int>(sizeof(SOCKADDR_IN));
}

}  // namespace shim::sockets

using namespace shim::sockets;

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
  // No process of the stand-in inherits handles, so WSA_FLAG_NO_HANDLE_INHERIT
  // has nothing to change.
  shim::requireOnly("WSASocketW", "dwFlags", flags, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (info) shim::unmodelled("WSASocketW", "lpProtocolInfo", reinterpret_cast<uintptr_t>(info));
  if (group) shim::unmodelled("WSASocketW", "g", group);
  if (family != AF_INET && family != AF_INET6) shim::unmodelled("WSASocketW", "af", static_cast<unsigned>(family));
  if (type != SOCK_STREAM && type != SOCK_DGRAM) shim::unmodelled("WSASocketW", "type", static_cast<unsigned>(type));
  int natural = type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP;
  if (protocol != 0 && protocol != natural)
    shim::unmodelled("WSASocketW", "protocol", static_cast<unsigned>(protocol));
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
  entry.overlappedIo = (flags & WSA_FLAG_OVERLAPPED) != 0;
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
    op.pollsSinceCancel = 0;
    winsock.orphans.push_back(op);
  }
  shim::host::closeSocket(it->second.fd);
  winsock.sockets.erase(it);
  return 0;
}
namespace shim {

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

bool isConnectedSocket(SOCKET socket) {
  std::lock_guard<std::mutex> hold(guard);
  auto it = winsock.sockets.find(socket);
  return it != winsock.sockets.end() && host::hasPeer(it->second.fd);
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
void setIpv6Available(bool available) {
  std::lock_guard<std::mutex> hold(guard);
  winsock.ipv6 = available;
}

size_t openSockets() {
  std::lock_guard<std::mutex> hold(guard);
  return winsock.sockets.size();
}

void setSendBufferSize(int bytes) {
  std::lock_guard<std::mutex> hold(guard);
  winsock.sendBufferSize = bytes;
}

}  // namespace testctl
