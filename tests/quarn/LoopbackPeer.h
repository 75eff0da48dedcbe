// The far end of the socket-transport tests: plain POSIX sockets on loopback,
// built without the stand-in's headers, so that it behaves as a real peer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class LoopbackPeer {
 public:
  LoopbackPeer() = default;
  explicit LoopbackPeer(int fd) : fd_(fd) {}
  LoopbackPeer(LoopbackPeer&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  LoopbackPeer& operator=(LoopbackPeer&& other) noexcept;
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;
  ~LoopbackPeer() { close(); }

  // A TCP listener on 127.0.0.1 (or ::1) at `port` (0: any free port).
  static LoopbackPeer listenOn(uint16_t port, bool ipv6 = false);
  static LoopbackPeer connectTo(uint16_t port, bool ipv6 = false);
  // Bound to a free 127.0.0.1 port but not listening: connects are refused.
  static LoopbackPeer refusing();
  // A listener on 127.0.0.1 at `port` that never accepts, its accept queue
  // full with connections of its own (kept in `fillers`): a connect from
  // anyone else gets no answer, as from an agent that hangs.
  static LoopbackPeer listenFull(uint16_t port, std::vector<LoopbackPeer>& fillers);
  // A UDP socket bound to 127.0.0.1 at a free port.
  static LoopbackPeer udp();
  static bool ipv6Available();

  bool valid() const { return fd_ >= 0; }
  uint16_t port() const;
  LoopbackPeer accept();
  void send(const std::string& bytes);
  // Blocks until `count` bytes or EOF; throws when 30 s pass without a byte.
  std::string receive(size_t count);
  // What is there now, without blocking.
  std::string receiveAvailable();
  // Blocks until some bytes (at most `most`) arrive; empty at EOF or a reset.
  std::string receiveSome(size_t most);
  // Segments leave at once, so that separate sends arrive apart.
  void setNoDelay();
  // Wakes a thread blocked in accept or receive on this socket.
  void shutdown();
  void setReceiveBuffer(int bytes);
  // UDP: echoes one datagram back to its sender; the datagram.
  std::string echoDatagram();
  void sendDatagramTo(uint16_t port, const std::string& bytes);
  void close();
  // The peer resets the connection: SO_LINGER {1, 0}, then close.
  void reset();

 private:
  int fd_ = -1;
};
