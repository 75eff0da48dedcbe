// The overlapped socket transport: one socket, one outstanding read, a ring of
// queued writes of which only the head is posted, and completions reported to
// the owner from inside the waits of the transport's execution context.
//
//   int status = 0;
//   CTcpTransport transport(&status, 0, &owner);
//   transport.connectTransport(address, port, 0, 0, L"", L"");
//   transport.readSocket(buffer, size, userData);   // reported through owner
//   transport.writeSocketBlocking(message, length);
//   ...waits of context 0 deliver OnSocketReadComplete...
//   transport.terminateConnection();                // reports what is still out
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include "vpn/Common/QOS/QOSWrapper.h"
#include "vpn/Common/Utility/ExecutionContext.h"
#include "vpn/Common/Utility/InstanceSmartPtr.h"
#include "vpn/Common/Utility/Timer.h"
#include "vpn/Common/Utility/ipaddr.h"
#include "vpn/include/Event.h"
#include "vpn/include/SocketSupport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ISocketTransportCB {
 public:
  virtual int OnTransportInitiateComplete(int status) = 0;
  virtual int OnSocketReadComplete(int status, unsigned char* buffer, uint32_t transferred, void* userData) = 0;
  virtual int OnSocketWriteComplete(int status, unsigned char* buffer, uint32_t transferred, void* userData) = 0;
  virtual ~ISocketTransportCB() = default;
};

// One read or write request; `remaining` then `current` is the WSABUF the
// flavours hand to Winsock.
class CSockDataCtx {
 public:
  virtual ~CSockDataCtx() = default;
  void clear() {
    buffer = nullptr;
    userData = nullptr;
    requested = 0;
    done = 0;
    remaining = 0;
    current = nullptr;
  }
  // After `done` changed.
  void advance() {
    current = buffer + done;
    remaining = done < requested ? requested - done : 0;
  }
  // The one-element descriptor that the flavours hand to Winsock.
  WSABUF descriptor() const { return WSABUF{remaining, reinterpret_cast<CHAR*>(current)}; }

  unsigned char* buffer = nullptr;
  void* userData = nullptr;
  uint32_t requested = 0;
  uint32_t done = 0;
  bool completeOnAny = false;
  ULONG remaining = 0;
  unsigned char* current = nullptr;
};

// A connection that a listening transport accepted; valid only during the
// OnSocketAcceptComplete call it is passed to.
struct CAcceptedSocketInfo {
  // 0, or SOCKETTRANSPORT_ERROR_BAD_PARAMETER (logged) for a peer whose
  // address is unspecified or of a family other than 2, 23 and 1.
  int setSocketInfo(SOCKET accepted, const SOCKADDR_STORAGE& peer);

  uint32_t contextIndex = 0;
  SOCKET socket = INVALID_SOCKET;
  uint32_t kind = 1;
  SOCKADDR_STORAGE peerAddress{};
  int32_t lastError = 0;
};

class IListenSocketTransportCB : public ISocketTransportCB {
 public:
  // 0 when the listener has taken the socket, non-zero when it refuses it.
  virtual int OnSocketAcceptComplete(int status, CAcceptedSocketInfo* info) = 0;
};

// DSCP marking of a UDP write: the userData of the write, when the owner wants it.
struct CQosPacketRecord {
  uint64_t value;  // non-zero: the packet carries `dscp`
  uint8_t dscp;
};

constexpr uint32_t kTransportKindTcp = 1;
constexpr uint32_t kTransportKindUdp = 2;
constexpr uint32_t kTransportKindStream = 99;
constexpr uint32_t kTransportKindSeqPacket = 100;
constexpr uint32_t kInitialWriteContexts = 10;
// Both connect modes give up on a peer that has not answered by then.
constexpr uint32_t kConnectTimeoutMilliseconds = 8000;
// The blocking connect waits in slices of this, dispatching window messages between them.
constexpr uint32_t kConnectWaitSliceMilliseconds = 1000;
constexpr int32_t kConnectTimerValue = 4;

class CSocketTransport : public ITimerCB {
 public:
  // Always a TCP transport (kind 1).
  CSocketTransport(int* status, uint32_t contextIndex, ISocketTransportCB* callback);
  // Adopts an accepted socket; on failure the socket is forgotten, never
  // closed: the caller still owns it.
  CSocketTransport(int* status, const CAcceptedSocketInfo& info, ISocketTransportCB* callback);
  CSocketTransport(const CSocketTransport&) = delete;
  CSocketTransport& operator=(const CSocketTransport&) = delete;

  void OnTimerExpired(void* userData, int32_t value) override;
  ~CSocketTransport() override;
  virtual int reservedOperation();
  virtual int terminateConnection();
  virtual int readSocket(unsigned char* buffer, uint32_t length, void* userData);
  virtual int writeSocket(unsigned char* buffer, uint32_t length, void* userData);
  virtual int writeSocketBlocking(unsigned char* buffer, uint32_t length) = 0;
  virtual int internalReadSocket(CSockDataCtx* request) = 0;
  virtual int internalWriteSocket(CSockDataCtx* request) = 0;
  virtual int preSocketConnectionProcessing();

  // 0 when connected, or (asyncConnect set) when the connect is underway:
  // its outcome then comes once through OnTransportInitiateComplete. Any
  // other status is the failure itself, in either mode, and no
  // OnTransportInitiateComplete follows it; the transport is then back at
  // its defaults.
  int connectTransport(CIPAddr& address, uint16_t port, uint32_t unused1, uint32_t unused2, const wchar_t* reserved,
                       const wchar_t* interfaceName);
  int postConnectProcessing(int asyncFlags);
  int bindSocketToInterface(const std::string& interfaceName);
  int getRemoteAddressLength() const;
  int waitForSocketClose();
  int closeConnection();
  int setDiffServ(const CQosPacketRecord* record);

  const std::string& getAddressText() const { return addressText; }
  SOCKET getSocket() const { return socket; }
  // A socket whose connect has completed (or that was accepted).
  bool isConnected() const { return socket != INVALID_SOCKET && !asyncConnect; }

  static void callbackHandler(void* userData, uint32_t value);
  // What every event callback checks first: an object to call back and
  // started socket support; false (logged under the callback's name and
  // location) otherwise.
  static bool callbackMayRun(void* userData, const char* function, const char* file, int line);

 protected:
  int setDefaultValues(uint32_t kind, ISocketTransportCB* owner);
  void resetState();
  int createConnectionObjects();
  int createSocket(int family);
  void deleteConnectionObjects();
  int getAvailWriteCtx(CSockDataCtx** out);
  CSockDataCtx* getCurrentWriteCtx();
  CSockDataCtx* nextWriteCtx(CSockDataCtx* finished);
  void completeReadRequest(int status, CSockDataCtx* request);
  void completeWriteRequest(int status, CSockDataCtx* request);
  void connectCompletion();
  // Waits for the pending connect of the blocking mode, up to the connect
  // time-out: 0, or the failure's status (logged).
  int awaitConnect();
  bool isStream() const { return socketType == SOCK_STREAM; }
  // A failed post leaves the event as the system set it (an immediate
  // zero-byte completion signals it): cleared so no second report follows.
  static void clearFailedPost(CCEvent* event);
  // Waits out every cancelled operation, so that nothing of ours is written later.
  void waitForCancelledOperations();
  // Waits until the operation posted on `event`, if any, has ended.
  void waitOutOperation(CCEvent* event, const char* function);
  void logWithAddress(const char* function, const char* invoked, int code);
  uint32_t contextIndex() const;

  CInstanceSmartPtr<CExecutionContext> context;
  std::unique_ptr<CCEvent> readEvent;
  std::unique_ptr<CCEvent> writeEvent;
  CSocketSupport socketSupport;
  SOCKET socket = INVALID_SOCKET;
  ISocketTransportCB* callback = nullptr;
  SOCKADDR_STORAGE remoteAddress{};
  SOCKADDR_STORAGE localAddress{};
  int32_t socketType = SOCK_STREAM;
  int32_t protocol = IPPROTO_TCP;
  std::string addressText;
  uint8_t currentDscp = 0;
  bool qosEnabled = false;
  bool setFlowFailureLogged = false;
  std::unique_ptr<CQOSWrapper> qosWrapper;
  uint32_t writeHead = 0;
  uint32_t writeCount = 0;
  bool readCompleteOnAny = false;
  std::unique_ptr<CCEvent> connectEvent;
  bool asyncConnect = false;
  bool terminating = false;
  // The cancellation of a connect is being reported.
  bool reportingConnectCancel = false;
  bool closed = false;
  std::unique_ptr<CTimer> connectTimer;
  std::vector<std::unique_ptr<CSockDataCtx>> writeContexts;
  std::unique_ptr<CSockDataCtx> readContext;
  // Counts terminations, so a completion handler sees that its owner
  // terminated the transport inside a callback.
  uint32_t terminations = 0;

 protected:
  // The flavours that are not TCP.
  CSocketTransport(int* status, uint32_t contextIndex, uint32_t kind, ISocketTransportCB* callback);
};

class CTcpTransport : public CSocketTransport {
 public:
  CTcpTransport(int* status, uint32_t contextIndex, ISocketTransportCB* callback);
  CTcpTransport(int* status, const CAcceptedSocketInfo& info, ISocketTransportCB* callback);
  ~CTcpTransport() override = default;
  int writeSocketBlocking(unsigned char* buffer, uint32_t length) override;
  int internalReadSocket(CSockDataCtx* request) override;
  int internalWriteSocket(CSockDataCtx* request) override;
};

class CUdpTransport : public CSocketTransport {
 public:
  // A datagram transport in the context, made the way the TCP one is.
  CUdpTransport(int* status, uint32_t contextIndex, ISocketTransportCB* callback);
  ~CUdpTransport() override = default;
  int writeSocketBlocking(unsigned char* buffer, uint32_t length) override;
  int internalReadSocket(CSockDataCtx* request) override;
  int internalWriteSocket(CSockDataCtx* request) override;

 protected:
  int32_t sourceAddressLength = sizeof(SOCKADDR_STORAGE);
  SOCKADDR_STORAGE sourceAddress{};
};
