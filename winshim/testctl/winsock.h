#pragma once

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

}  // namespace testctl
