#pragma once

// Faults armed by name (testctl::armFault): WSASocketW, closesocket, bind,
// listen, getsockname, setsockopt, WSAConnect, WSAAccept (which also takes
// one pending connection and closes it), WSAEventSelect,
// WSAEnumNetworkEvents, WSARecv, WSASend, WSARecvFrom, WSASendTo,
// WSAGetOverlappedResult, CancelIo, CancelIoEx.

#include <winsock2.h>

#include <string>
#include <vector>

namespace testctl {

// The highest version WSAStartup grants (2.2 after a reset); a request for
// more gets this one, as on a system with an older Winsock.
void setWinsockVersion(WORD highest);
// WSAStartup calls not yet matched by WSACleanup.
int winsockStarts();
// getaddrinfo answers `name` (any case) with these numeric addresses, in
// order; names that are not seeded are unknown (11001). An empty list makes
// the resolver answer with no entry at all.
void seedHostName(const std::string& name, const std::vector<std::string>& addresses);
// false: WSASocketW(AF_INET6, ...) fails with WSAEAFNOSUPPORT, as on a
// machine without the IPv6 stack.
void setIpv6Available(bool available);
// Non-zero: getaddrinfo reports entries of this address length (zero-padded),
// as a misbehaving provider might; 0 after a reset.
void setResolverAddressLength(size_t length);
// getaddrinfo lists not yet freed, and sockets not yet closed.
size_t liveAddrInfoLists();
size_t openSockets();

// Loopback port alias: from now on, binding or connecting to a loopback
// address with `port` uses the returned real port instead (the same one
// until the next reset), and the socket names report `port` again. The real
// port is `realPort` (one a test's own peer already holds, so no parallel
// test can take it) or, with 0, a free one chosen here.
u_short aliasLoopbackPort(u_short port, u_short realPort = 0);
// The nth call from now of `function` (WSARecv, WSASend, WSARecvFrom,
// WSASendTo; overlapped or not) moves at most `bytes` bytes.
void armShortTransfer(const std::string& function, unsigned nth, size_t bytes);
// The nth WSAConnect from now gets no answer: a non-blocking one never
// completes (no FD_CONNECT), a blocking one lets Windows' 21 s pass on the
// clock and fails with WSAETIMEDOUT.
void armConnectStall(unsigned nth);
// SO_SNDBUF of every socket made or accepted from now on (0: the system's).
void setSendBufferSize(int bytes);
// Overlapped transfers not yet completed, cancelled ones included.
size_t pendingOperations();

}  // namespace testctl
