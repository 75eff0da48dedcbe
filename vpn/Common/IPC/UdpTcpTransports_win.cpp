#include <winsock2.h>
#include <windows.h>

#include "vpn/include/SocketTransport.h"

#include "logging/DebugLog.h"
#include "logging/ErrorNames.h"

namespace {

// What an overlapped post gave: 0 when the completion comes through the
// event, else the flavour's status (the zero-byte case logged here).
int postOutcome(const char* function, const char* invoked, int result, DWORD transferred, CCEvent* event,
                int failure) {
  if (result == SOCKET_ERROR) {
    int error = WSAGetLastError();
    if (error == WSA_IO_PENDING) {
      event->setOverlappedPending();
      return 0;
    }
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', invoked, error, nullptr, nullptr);
    return failure;
  }
  if (transferred == 0) {
    if (SocketSupportStarted) WSASetLastError(WSAESHUTDOWN);
    logDebugReturnCode(function, SOURCE_LOCATION, 'I', invoked, WSAGetLastError(), nullptr, nullptr);
    return SOCKETTRANSPORT_ERROR_TRANSPORT_SHUTDOWN;
  }
  // Completed at once: reported, like a pending one, when the event is handled.
  event->setOverlappedPending();
  return 0;
}

// A blocking send loop of either flavour.
int sendBlocking(const char* function, const char* invoked, SOCKET socket, unsigned char* buffer, uint32_t length,
                 const SOCKADDR* to, int toLength) {
  uint32_t sent = 0;
  while (sent < length) {
    WSABUF piece{length - sent, reinterpret_cast<CHAR*>(buffer + sent)};
    DWORD count = 0;
    int result = to ? WSASendTo(socket, &piece, 1, &count, 0, to, toLength, nullptr, nullptr)
                    : WSASend(socket, &piece, 1, &count, 0, nullptr, nullptr);
    if (result == SOCKET_ERROR) {
      int error = WSAGetLastError();
      if (error != WSAEWOULDBLOCK) {
        logDebugReturnCode(function, SOURCE_LOCATION, 'E', invoked, error, nullptr, nullptr);
        return SOCKETTRANSPORT_ERROR_WRITE;
      }
      // Part of a message already gone: the stream is torn, so the
      // connection cannot simply carry on with the next message.
      if (sent > 0) {
        logDebugReturnCode(function, SOURCE_LOCATION, 'E', invoked, error, nullptr, "%u of %u bytes sent", sent,
                           length);
        return SOCKETTRANSPORT_ERROR_WRITE;
      }
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', invoked, error, nullptr, nullptr);
      return SOCKETTRANSPORT_ERROR_WRITE_WOULD_BLOCK;
    }
    if (count == 0) {
      if (SocketSupportStarted) WSASetLastError(WSAESHUTDOWN);
      logDebugReturnCode(function, SOURCE_LOCATION, 'I', invoked, WSAGetLastError(), nullptr, nullptr);
      return SOCKETTRANSPORT_ERROR_TRANSPORT_SHUTDOWN;
    }
    sent += count;
  }
  return 0;
}

}  // namespace

CTcpTransport::CTcpTransport(int* status, uint32_t contextIndex, ISocketTransportCB* callback)
    : CSocketTransport(status, contextIndex, callback) {
  if (*status != 0)
    logDebugReturnCode("CTcpTransport::CTcpTransport", SOURCE_LOCATION, 'E', "CSocketTransport", *status, nullptr,
                       nullptr);
}

CTcpTransport::CTcpTransport(int* status, const CAcceptedSocketInfo& info, ISocketTransportCB* callback)
    : CSocketTransport(status, info, callback) {
  if (*status != 0)
    logDebugReturnCode("CTcpTransport::CTcpTransport", SOURCE_LOCATION, 'E', "CSocketTransport", *status, nullptr,
                       nullptr);
}

int CTcpTransport::internalReadSocket(CSockDataCtx* request) {
  if (!request) return SOCKETTRANSPORT_ERROR_BAD_PARAMETER;
  if (socket == INVALID_SOCKET) return SOCKETTRANSPORT_ERROR_NO_SOCKET_HANDLE;
  WSABUF piece = request->descriptor();
  DWORD received = 0;
  DWORD flags = 0;
  int result = WSARecv(socket, &piece, 1, &received, &flags, readEvent->getOverlapped(), nullptr);
  return postOutcome("CTcpTransport::internalReadSocket", "::WSARecv", result, received, readEvent.get(),
                     SOCKETTRANSPORT_ERROR_READ);
}

int CTcpTransport::internalWriteSocket(CSockDataCtx* request) {
  if (!request) return SOCKETTRANSPORT_ERROR_BAD_PARAMETER;
  if (socket == INVALID_SOCKET) return SOCKETTRANSPORT_ERROR_NO_SOCKET_HANDLE;
  WSABUF piece = request->descriptor();
  DWORD sent = 0;
  int result = WSASend(socket, &piece, 1, &sent, 0, writeEvent->getOverlapped(), nullptr);
  return postOutcome("CTcpTransport::internalWriteSocket", "::WSASend", result, sent, writeEvent.get(),
                     SOCKETTRANSPORT_ERROR_WRITE);
}

int CTcpTransport::writeSocketBlocking(unsigned char* buffer, uint32_t length) {
  if (!buffer || length == 0) return SOCKETTRANSPORT_ERROR_BAD_PARAMETER;
  if (socket == INVALID_SOCKET) return SOCKETTRANSPORT_ERROR_NO_SOCKET_HANDLE;
  if (asyncConnect) return SOCKETTRANSPORT_ERROR_CONNECTION_PENDING;
  if (terminating) return SOCKETTRANSPORT_ERROR_TRANSPORT_TERMINATED;
  return sendBlocking("CTcpTransport::writeSocketBlocking", "::WSASend", socket, buffer, length, nullptr, 0);
}

CUdpTransport::CUdpTransport(int* status, uint32_t contextIndex, ISocketTransportCB* callback)
    : CSocketTransport(status, contextIndex, kTransportKindUdp, callback) {
  if (*status != 0)
    logDebugReturnCode("CUdpTransport::CUdpTransport", SOURCE_LOCATION, 'E', "CSocketTransport", *status, nullptr,
                       nullptr);
}

int CUdpTransport::internalReadSocket(CSockDataCtx* request) {
  if (!request) return SOCKETTRANSPORT_ERROR_BAD_PARAMETER;
  if (socket == INVALID_SOCKET) return SOCKETTRANSPORT_ERROR_NO_SOCKET_HANDLE;
  WSABUF piece = request->descriptor();
  DWORD received = 0;
  DWORD flags = 0;
  sourceAddressLength = sizeof sourceAddress;
  int result = WSARecvFrom(socket, &piece, 1, &received, &flags, reinterpret_cast<SOCKADDR*>(&sourceAddress),
                           &sourceAddressLength, readEvent->getOverlapped(), nullptr);
  return postOutcome("CUdpTransport::internalReadSocket", "::WSARecvFrom", result, received, readEvent.get(),
                     SOCKETTRANSPORT_ERROR_READ);
}

int CUdpTransport::internalWriteSocket(CSockDataCtx* request) {
  if (!request) return SOCKETTRANSPORT_ERROR_BAD_PARAMETER;
  if (socket == INVALID_SOCKET) return SOCKETTRANSPORT_ERROR_NO_SOCKET_HANDLE;
  if (qosEnabled && request->userData) {
    // Unmarked is better than unsent: the result does not stop the datagram.
    setDiffServ(static_cast<const CQosPacketRecord*>(request->userData));
  }
  WSABUF piece = request->descriptor();
  DWORD sent = 0;
  int result = WSASendTo(socket, &piece, 1, &sent, 0, reinterpret_cast<const SOCKADDR*>(&remoteAddress),
                         getRemoteAddressLength(), writeEvent->getOverlapped(), nullptr);
  return postOutcome("CUdpTransport::internalWriteSocket", "::WSASendTo", result, sent, writeEvent.get(),
                     SOCKETTRANSPORT_ERROR_WRITE);
}

int CUdpTransport::writeSocketBlocking(unsigned char* buffer, uint32_t length) {
  if (!buffer || length == 0) return SOCKETTRANSPORT_ERROR_BAD_PARAMETER;
  if (socket == INVALID_SOCKET) return SOCKETTRANSPORT_ERROR_NO_SOCKET_HANDLE;
  if (terminating) return SOCKETTRANSPORT_ERROR_TRANSPORT_TERMINATED;
  return sendBlocking("CUdpTransport::writeSocketBlocking", "::WSASendTo", socket, buffer, length,
                      reinterpret_cast<const SOCKADDR*>(&remoteAddress), getRemoteAddressLength());
}
