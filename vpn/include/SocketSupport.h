// Keeps Windows Sockets started while anything in the process needs it, and
// the address operations of the transports and the IP address value.
//
// A socket transport holds a CSocketSupport for its whole life:
//   int status = 0;
//   CSocketSupport support(&status);   // status 0: Winsock is started
// The static operations start and stop support around their own work.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include "logging/DebugLog.h"

#include <cstdint>

// Users of socket support (starts not yet matched by a stop), and 1 while
// this library holds Winsock started. Changed only by Interlocked* calls.
extern volatile LONG SocketSupportUseCount;
extern volatile LONG SocketSupportStarted;

class CSocketSupportBase {
 public:
  // Starts support; *result gets the status. The object exists either way
  // and its destructor gives the use back.
  explicit CSocketSupportBase(int* result);
  virtual ~CSocketSupportBase() { stopSocketSupport(); }
  CSocketSupportBase(const CSocketSupportBase&) = delete;
  CSocketSupportBase& operator=(const CSocketSupportBase&) = delete;

  // 0 or SOCKETSUPPORT_ERROR_NOT_INITIALIZED; the use counts either way.
  static int startSocketSupport();
  // 0 or SOCKETSUPPORT_ERROR_CLEANUP.
  static int stopSocketSupport();

  // The first address of `host` (a name or a numeric text) with `port` (host
  // order) into `out`; `out` is written only on success.
  static int resolveAddress(const char* host, uint16_t port, SOCKADDR_STORAGE* out, int socketType, int protocol);
  // inet_addr's value for `text` (network order), INADDR_NONE included.
  static int stringToAddress(const char* text, uint32_t* out);
};

class CSocketSupport : public CSocketSupportBase {
 public:
  explicit CSocketSupport(int* result) : CSocketSupportBase(result) {}

  using CSocketSupportBase::stringToAddress;
  // The 16 bytes of an IPv6 text (network order); scope and port are dropped.
  // `address16` is written only on success.
  static int stringToAddress(const char* text, unsigned char* address16);
  // 0 when an IPv6 TCP socket can be created, else SOCKETSUPPORT_ERROR_IPV6_NOT_SUPPORTED.
  static int ipv6Installed();
  // Closes `socket`; neither starts nor stops support.
  static int CloseSocket(SOCKET socket);
};

inline CSocketSupportBase::CSocketSupportBase(int* result) {
  int status = startSocketSupport();
  if (status != 0)
    logDebugReturnCode("CSocketSupportBase::CSocketSupportBase", SOURCE_LOCATION, 'E',
                       "CSocketSupport::startSocketSupport", status, nullptr, nullptr);
  if (result) *result = status;
}
