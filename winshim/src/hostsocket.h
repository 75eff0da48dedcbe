// The POSIX sockets behind the Winsock area's handles. Kept apart because the
// Linux socket headers and the Windows layouts cannot meet in one file.
#pragma once

namespace shim::host {

// A socket of the Winsock family, type and protocol; -1 with the Winsock
// error in `wsaError` when the system refuses it.
int openSocket(int family, int type, int protocol, int& wsaError);
void closeSocket(int fd);

}  // namespace shim::host
