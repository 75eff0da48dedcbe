// The POSIX sockets behind the Winsock area's handles. Kept apart because the
// Linux socket headers and the Windows layouts cannot meet in one file.
// Addresses cross this boundary in the Windows layouts (family 2 or 23, the
// same field order as Linux); errors come back as Winsock codes.
#pragma once

#include <cstddef>
#include <vector>

namespace shim::host {

// A socket of the Winsock family, type and protocol; -1 with the Winsock
// error in `wsaError` when the system refuses it.
int openSocket(int family, int type, int protocol, int& wsaError);
void closeSocket(int fd);

// 0 or the Winsock error of the call.
int connectTo(int fd, const void* address, int length);
int bindTo(int fd, const void* address, int length);
int listenOn(int fd, int backlog);
int localName(int fd, void* address, int* length);
// Whether a connect of the socket has completed.
bool hasPeer(int fd);
int setNonBlocking(int fd);
int setBufferSize(int fd, bool send, int bytes);
int setLinger(int fd, bool on, int seconds);
// SO_ERROR as a Winsock code.
int pendingError(int fd);

// A new descriptor, or -1 with the error; the peer into `address`.
int acceptFrom(int fd, void* address, int* length, int& wsaError);

// How a transfer goes: never blocking when `dontWait`; a receive that
// `peek`s leaves the bytes queued; an `urgent` send makes its last byte
// out-of-band data.
struct TransferMode {
  bool dontWait = false;
  bool peek = false;
  bool urgent = false;
};

// Bytes moved (0 for EOF), or -1 with the error.
long receive(int fd, void* buffer, size_t length, TransferMode mode, void* from, int* fromLength, int& wsaError);
long sendTo(int fd, const void* buffer, size_t length, TransferMode mode, const void* to, int toLength, int& wsaError);

struct Watch {
  int fd;
  bool read;   // data, EOF, a connection to accept
  bool write;  // room to send, a connect that ended
};
// Which watched descriptors are ready now.
std::vector<bool> ready(const std::vector<Watch>& watches);

// Blocks until one watched descriptor is ready (at most 100 ms, so that a
// cancel from another thread is seen).
void block(const std::vector<Watch>& watches);

// A free loopback TCP port of the host.
unsigned short freeLoopbackPort();

}  // namespace shim::host

namespace shim {

// Moves every pending socket operation that can move now (Winsock area);
// returns the descriptors a blocked wait must watch. `waiting`: the caller
// waits (a time-out above 0), so cancelled operations end now; a poll leaves
// them for a later one.
std::vector<host::Watch> progressSockets(bool waiting);

}  // namespace shim
