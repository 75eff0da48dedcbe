#include "LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

socklen_t loopback(sockaddr_storage& address, uint16_t port, bool ipv6) {
  std::memset(&address, 0, sizeof address);
  if (ipv6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_loopback;
    in6->sin6_port = htons(port);
    return sizeof *in6;
  }
  auto* in = reinterpret_cast<sockaddr_in*>(&address);
  in->sin_family = AF_INET;
  in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  in->sin_port = htons(port);
  return sizeof *in;
}

int check(int result, const char* what) {
  if (result < 0) throw std::runtime_error(std::string("loopback peer: ") + what + ": " + std::strerror(errno));
  return result;
}

}  // namespace

LoopbackPeer& LoopbackPeer::operator=(LoopbackPeer&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

LoopbackPeer LoopbackPeer::listenOn(uint16_t port, bool ipv6) {
  LoopbackPeer peer(check(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), "socket"));
  sockaddr_storage address;
  socklen_t length = loopback(address, port, ipv6);
  check(::bind(peer.fd_, reinterpret_cast<sockaddr*>(&address), length), "bind");
  check(::listen(peer.fd_, 16), "listen");
  return peer;
}

LoopbackPeer LoopbackPeer::connectTo(uint16_t port, bool ipv6) {
  LoopbackPeer peer(check(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), "socket"));
  sockaddr_storage address;
  socklen_t length = loopback(address, port, ipv6);
  check(::connect(peer.fd_, reinterpret_cast<sockaddr*>(&address), length), "connect");
  return peer;
}

LoopbackPeer LoopbackPeer::refusing() {
  LoopbackPeer peer(check(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), "socket"));
  sockaddr_storage address;
  socklen_t length = loopback(address, 0, false);
  check(::bind(peer.fd_, reinterpret_cast<sockaddr*>(&address), length), "bind");
  return peer;
}

LoopbackPeer LoopbackPeer::listenFull(uint16_t port, std::vector<LoopbackPeer>& fillers) {
  LoopbackPeer listener(check(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), "socket"));
  sockaddr_storage address;
  socklen_t length = loopback(address, port, false);
  check(::bind(listener.fd_, reinterpret_cast<sockaddr*>(&address), length), "bind");
  check(::listen(listener.fd_, 0), "listen");
  length = loopback(address, listener.port(), false);
  // How many connections a queue of backlog 0 holds differs between kernels:
  // it is full once a connect of our own gets no answer (its SYN is dropped).
  constexpr int kMostFillers = 8;
  constexpr int kAnswerMilliseconds = 200;
  for (int i = 0; i < kMostFillers; ++i) {
    LoopbackPeer filler(check(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0), "socket"));
    if (::connect(filler.fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 && errno != EINPROGRESS)
      check(-1, "connect");
    pollfd ready{filler.fd_, POLLOUT, 0};
    if (::poll(&ready, 1, kAnswerMilliseconds) != 1) return listener;
    int error = 0;
    socklen_t errorLength = sizeof error;
    check(::getsockopt(filler.fd_, SOL_SOCKET, SO_ERROR, &error, &errorLength), "getsockopt");
    if (error != 0) throw std::runtime_error(std::string("loopback peer: filling connect: ") + std::strerror(error));
    fillers.push_back(std::move(filler));
  }
  throw std::runtime_error("loopback peer: the accept queue did not fill");
}

LoopbackPeer LoopbackPeer::udp() {
  LoopbackPeer peer(check(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0), "socket"));
  sockaddr_storage address;
  socklen_t length = loopback(address, 0, false);
  check(::bind(peer.fd_, reinterpret_cast<sockaddr*>(&address), length), "bind");
  return peer;
}

bool LoopbackPeer::ipv6Available() {
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_storage address;
  socklen_t length = loopback(address, 0, true);
  bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
  ::close(fd);
  return bound;
}

uint16_t LoopbackPeer::port() const {
  sockaddr_storage address;
  socklen_t length = sizeof address;
  check(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), "getsockname");
  return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

LoopbackPeer LoopbackPeer::accept() { return LoopbackPeer(check(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC), "accept")); }

void LoopbackPeer::send(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size())
    sent += static_cast<size_t>(check(static_cast<int>(::send(fd_, bytes.data() + sent, bytes.size() - sent,
                                                              MSG_NOSIGNAL)), "send"));
}

std::string LoopbackPeer::receive(size_t count) {
  // Bytes that never come fail the test instead of hanging it.
  constexpr int kMostWaitMilliseconds = 30000;
  std::string out(count, '\0');
  size_t got = 0;
  while (got < count) {
    pollfd ready{fd_, POLLIN, 0};
    if (check(::poll(&ready, 1, kMostWaitMilliseconds), "poll") == 0)
      throw std::runtime_error("loopback peer: " + std::to_string(got) + " of " + std::to_string(count) +
                               " bytes after 30 s");
    ssize_t n = ::recv(fd_, &out[got], count - got, 0);
    check(static_cast<int>(n), "recv");
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return out;
}

std::string LoopbackPeer::receiveAvailable() {
  std::string out;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

std::string LoopbackPeer::receiveSome(size_t most) {
  std::string out(most, '\0');
  ssize_t n;
  do {
    n = ::recv(fd_, &out[0], most, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && errno != ECONNRESET) check(static_cast<int>(n), "recv");
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

void LoopbackPeer::setNoDelay() {
  int on = 1;
  check(::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on), "setsockopt");
}

void LoopbackPeer::shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void LoopbackPeer::setReceiveBuffer(int bytes) {
  check(::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes), "setsockopt");
}

std::string LoopbackPeer::echoDatagram() {
  char buffer[65536];
  sockaddr_storage from;
  socklen_t length = sizeof from;
  ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
  check(static_cast<int>(n), "recvfrom");
  check(static_cast<int>(::sendto(fd_, buffer, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), length)),
        "sendto");
  return std::string(buffer, static_cast<size_t>(n));
}

void LoopbackPeer::sendDatagramTo(uint16_t port, const std::string& bytes) {
  sockaddr_storage address;
  socklen_t length = loopback(address, port, false);
  check(static_cast<int>(::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), length)),
        "sendto");
}

void LoopbackPeer::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void LoopbackPeer::reset() {
  ::linger value{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &value, sizeof value);
  close();
}
