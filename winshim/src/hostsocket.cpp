#include "hostsocket.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Winsock family numbers differ from Linux for IPv6 (23 against 10).
int linuxFamily(int family) {
  switch (family) {
    case 2: return AF_INET;
    case 23: return AF_INET6;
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
    default: return 10022;
  }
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

}  // namespace shim::host
