#include "hostsocket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kWindowsInet6 = 23;

// Winsock family numbers differ from Linux for IPv6 (23 against 10).
int linuxFamily(int family) {
  switch (family) {
    case 2: return AF_INET;
    case kWindowsInet6: return AF_INET6;
    default: return -1;
  }
}

int wsaErrorOf(int error) {
  switch (error) {
    case EAFNOSUPPORT: return 10047;
    case EPROTONOSUPPORT: return 10043;
    case EPROTOTYPE: return 10041;
    case ESOCKTNOSUPPORT: return 10044;
    case EMFILE: case ENFILE: return 10024;
    case EACCES: return 10013;
    case ENOBUFS: case ENOMEM: return 10055;
    case ECONNREFUSED: return 10061;
    case ECONNRESET: case EPIPE: return 10054;
    case ECONNABORTED: return 10053;
    case EAGAIN: case EINPROGRESS: return 10035;
    case EALREADY: return 10037;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETUNREACH: return 10051;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ETIMEDOUT: return 10060;
    case EMSGSIZE: return 10040;
    case EOPNOTSUPP: return 10045;
    default: return 10022;
  }
}

int lastError() { return wsaErrorOf(errno); }

// Windows layout to Linux: only the family number differs.
bool toLinux(const void* address, int length, sockaddr_storage& out, socklen_t& outLength) {
  if (!address || length < 2 || static_cast<size_t>(length) > sizeof out) return false;
  std::memset(&out, 0, sizeof out);
  std::memcpy(&out, address, static_cast<size_t>(length));
  unsigned short family;
  std::memcpy(&family, address, sizeof family);
  int native = linuxFamily(family);
  if (native < 0) return false;
  out.ss_family = static_cast<sa_family_t>(native);
  outLength = static_cast<socklen_t>(length);
  return true;
}

void toWindows(const sockaddr_storage& in, socklen_t inLength, void* address, int* length) {
  if (!address || !length) return;
  sockaddr_storage copy = in;
  unsigned short family = in.ss_family == AF_INET6 ? kWindowsInet6 : in.ss_family;
  size_t size = inLength < static_cast<socklen_t>(*length) ? inLength : static_cast<size_t>(*length);
  std::memcpy(address, &copy, size);
  if (size >= sizeof family) std::memcpy(address, &family, sizeof family);
  *length = static_cast<int>(inLength);
}

}  // namespace

namespace shim::host {

int openSocket(int family, int type, int protocol, int& wsaError) {
  int native = linuxFamily(family);
  if (native < 0) {
    wsaError = 10047;
    return -1;
  }
  int fd = ::socket(native, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) wsaError = wsaErrorOf(errno);
  return fd;
}

void closeSocket(int fd) { ::close(fd); }

int connectTo(int fd, const void* address, int length) {
  sockaddr_storage native;
  socklen_t nativeLength;
  if (!toLinux(address, length, native, nativeLength)) return 10047;
  return ::connect(fd, reinterpret_cast<sockaddr*>(&native), nativeLength) == 0 ? 0 : lastError();
}

int bindTo(int fd, const void* address, int length) {
  sockaddr_storage native;
  socklen_t nativeLength;
  if (!toLinux(address, length, native, nativeLength)) return 10047;
  return ::bind(fd, reinterpret_cast<sockaddr*>(&native), nativeLength) == 0 ? 0 : lastError();
}

int listenOn(int fd, int backlog) { return ::listen(fd, backlog) == 0 ? 0 : lastError(); }

int localName(int fd, void* address, int* length) {
  sockaddr_storage native;
  socklen_t nativeLength = sizeof native;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&native), &nativeLength) != 0) return lastError();
  toWindows(native, nativeLength, address, length);
  return 0;
}

bool hasPeer(int fd) {
  sockaddr_storage peer;
  socklen_t length = sizeof peer;
  return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

int setNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 ? 0 : lastError();
}

int setBufferSize(int fd, bool send, int bytes) {
  return ::setsockopt(fd, SOL_SOCKET, send ? SO_SNDBUF : SO_RCVBUF, &bytes, sizeof bytes) == 0 ? 0 : lastError();
}

int setLinger(int fd, bool on, int seconds) {
  ::linger value{on ? 1 : 0, seconds};
  return ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &value, sizeof value) == 0 ? 0 : lastError();
}

int pendingError(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return lastError();
  return error == 0 ? 0 : wsaErrorOf(error);
}

int acceptFrom(int fd, void* address, int* length, int& wsaError) {
  sockaddr_storage native;
  socklen_t nativeLength = sizeof native;
  int accepted = ::accept4(fd, reinterpret_cast<sockaddr*>(&native), &nativeLength, SOCK_CLOEXEC);
  if (accepted < 0) {
    wsaError = lastError();
    return -1;
  }
  toWindows(native, nativeLength, address, length);
  return accepted;
}

long receive(int fd, void* buffer, size_t length, TransferMode mode, void* from, int* fromLength, int& wsaError) {
  sockaddr_storage native;
  socklen_t nativeLength = sizeof native;
  int flags = (mode.dontWait ? MSG_DONTWAIT : 0) | (mode.peek ? MSG_PEEK : 0);
  ssize_t got = ::recvfrom(fd, buffer, length, flags, reinterpret_cast<sockaddr*>(&native), &nativeLength);
  if (got < 0) {
    wsaError = lastError();
    return -1;
  }
  if (from && fromLength && nativeLength > 0) toWindows(native, nativeLength, from, fromLength);
  return got;
}

long sendTo(int fd, const void* buffer, size_t length, TransferMode mode, const void* to, int toLength, int& wsaError) {
  int flags = MSG_NOSIGNAL | (mode.dontWait ? MSG_DONTWAIT : 0) | (mode.urgent ? MSG_OOB : 0);
  ssize_t sent;
  if (to) {
    sockaddr_storage native;
    socklen_t nativeLength;
    if (!toLinux(to, toLength, native, nativeLength)) {
      wsaError = 10047;
      return -1;
    }
    sent = ::sendto(fd, buffer, length, flags, reinterpret_cast<sockaddr*>(&native), nativeLength);
  } else {
    sent = ::send(fd, buffer, length, flags);
  }
  if (sent < 0) {
    wsaError = lastError();
    return -1;
  }
  return sent;
}

std::vector<bool> ready(const std::vector<Watch>& watches) {
  std::vector<pollfd> polls;
  for (const Watch& watch : watches)
    polls.push_back(pollfd{watch.fd, static_cast<short>((watch.read ? POLLIN : 0) | (watch.write ? POLLOUT : 0)), 0});
  std::vector<bool> out(watches.size(), false);
  if (polls.empty() || ::poll(polls.data(), polls.size(), 0) <= 0) return out;
  for (size_t i = 0; i < polls.size(); ++i) out[i] = polls[i].revents != 0;
  return out;
}

void block(const std::vector<Watch>& watches) {
  std::vector<pollfd> polls;
  for (const Watch& watch : watches)
    polls.push_back(pollfd{watch.fd, static_cast<short>((watch.read ? POLLIN : 0) | (watch.write ? POLLOUT : 0)), 0});
  ::poll(polls.data(), polls.size(), 100);
}

unsigned short freeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  unsigned short port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  if (fd >= 0) ::close(fd);
  return port;
}

}  // namespace shim::host
