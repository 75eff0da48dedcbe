// What the files of the Winsock area share: the socket table, the start
// count, the loopback port alias and the pending overlapped operations, all
// under one lock.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include "hostsocket.h"

#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace shim::sockets {

// One overlapped transfer not yet completed. The buffers and addresses are the
// caller's, valid until the completion by contract.
struct PendingOp {
  OVERLAPPED* overlapped;
  bool send;
  char* buffer;
  ULONG length;
  ULONG done;
  size_t limit;  // a short-transfer fault: at most this many bytes
  SOCKADDR_STORAGE to;
  int toLength;
  SOCKADDR* from;
  LPINT fromLength;
  shim::host::TransferMode mode;
  bool cancelled;
  unsigned pollsSinceCancel;
};

enum class ConnectState { None, Pending, Done };

struct SocketEntry {
  int fd;
  int family;
  int type;
  bool overlappedIo = true;  // made with WSA_FLAG_OVERLAPPED
  bool nonBlocking = false;
  bool listening = false;
  HANDLE selectedEvent = nullptr;
  long selectedMask = 0;
  long recorded = 0;
  int errors[FD_MAX_EVENTS] = {};
  bool acceptArmed = true;
  ConnectState connect = ConnectState::None;
  int connectError = -1;  // known at once (a refusal on loopback), else -1
  bool stalled = false;
  std::deque<PendingOp> ops;
};

struct Winsock {
  int starts = 0;
  WORD highestVersion = MAKEWORD(2, 2);
  bool ipv6 = true;
  std::map<SOCKET, SocketEntry> sockets;
  SOCKET nextSocket = 0x104;
  std::map<std::string, std::vector<std::string>> names;  // lower-case name -> numeric texts
  std::set<const ADDRINFOA*> liveLists;
  size_t resolverAddressLength = 0;
  std::deque<PendingOp> orphans;  // cancelled by closesocket: their socket is gone
  u_short aliasPort = 0;
  u_short realPort = 0;
  int sendBufferSize = 0;
  std::map<std::string, std::map<unsigned, size_t>> shortTransfers;
  std::set<unsigned> stalledConnects;
};

// Guards `winsock`.
extern std::mutex guard;
extern Winsock winsock;

// Sets the last error; SOCKET_ERROR.
int fail(int error);
// The open socket of a handle, or null. Under `guard`.
SocketEntry* entryOf(SOCKET socket);
// The length of an address of the socket's family.
int addressLength(const SocketEntry& entry);

// Text forms of addresses (winsockaddresses.cpp).
bool isDigit(char c);
bool parseDottedQuad(const std::string& text, BYTE out[4]);
bool parseIpv6(const std::string& text, BYTE out[16], u_long& scope);

// getaddrinfo's lists (winsockresolver.cpp).
void freeEntries(ADDRINFOA* list);

// The loopback port alias (winsockconnect.cpp). Under `guard`.
SOCKADDR_STORAGE toReal(const SOCKADDR* address, int length);
void toAlias(SOCKADDR* address, int length);

// Moves everything that can move now; returns what a blocked wait must
// watch (winsocktransfer.cpp). `waiting`: see shim::progressSockets. Under
// `guard`.
std::vector<shim::host::Watch> progress(bool waiting);

}  // namespace shim::sockets
