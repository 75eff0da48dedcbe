#include <winsock2.h>
#include <windows.h>

#include "vpn/include/SocketTransport.h"

#include "logging/DebugLog.h"
#include "logging/ErrorNames.h"
#include "vpn/Common/Utility/Win/NarrowText.h"

#include <algorithm>
#include <utility>

namespace {

constexpr uint32_t kReadValue = 1;
constexpr uint32_t kWriteValue = 2;
constexpr uint32_t kConnectValue = 3;
constexpr int kFlagsConnectEvent = 1;
constexpr int kFlagsConnectTimer = 2;
constexpr uint32_t kCloseWaitMilliseconds = 5000;
constexpr uint32_t kDiscardBufferSize = 100;
const char* const kUnknownAddresses = "Local Addr: unknown, Remote Addr: unknown";

// "[text]:port" of one endpoint: the text "unknown" when it is no IP
// address, the port 0 for a family without one.
std::string endpointText(const SOCKADDR_STORAGE& address) {
  int status = 0;
  CIPAddr value(&status, reinterpret_cast<const SOCKADDR*>(&address));
  const char* text = status == 0 ? value.getIPAddrStr() : "unknown";
  uint16_t port = 0;
  if (address.ss_family == AF_INET || address.ss_family == AF_INET6)
    port = ntohs(reinterpret_cast<const SOCKADDR_IN*>(&address)->sin_port);
  return std::string("[") + (text ? text : "") + "]:" + std::to_string(port);
}

}  // namespace

CSocketTransport::CSocketTransport(int* status, uint32_t contextIndex, ISocketTransportCB* callback)
    : CSocketTransport(status, contextIndex, kTransportKindTcp, callback) {}

CSocketTransport::CSocketTransport(int* status, uint32_t contextIndex, uint32_t kind, ISocketTransportCB* owner)
    : context(CExecutionContext::acquireInstance(contextIndex)), socketSupport(status) {
  int supportStatus = *status;
  int code = setDefaultValues(kind, owner);
  if (code != 0) {
    logDebugReturnCode("CSocketTransport::CSocketTransport", SOURCE_LOCATION, 'E', "CSocketTransport::setDefaultValues",
                       code, nullptr, nullptr);
    *status = code;
  } else if (!context) {
    *status = EXECUTIONCONTEXT_ERROR_NO_INSTANCE;
    logDebugReturnCode("CSocketTransport::CSocketTransport", SOURCE_LOCATION, 'E',
                       "CInstanceSmartPtr<CExecutionContext>", *status, nullptr, nullptr);
  } else if (supportStatus != 0) {
    logDebugReturnCode("CSocketTransport::CSocketTransport", SOURCE_LOCATION, 'E', "CSocketSupport", supportStatus,
                       nullptr, nullptr);
    *status = supportStatus;
  } else {
    *status = 0;
  }
}

CSocketTransport::CSocketTransport(int* status, const CAcceptedSocketInfo& info, ISocketTransportCB* owner)
    : context(CExecutionContext::acquireInstance(info.contextIndex)), socketSupport(status) {
  int supportStatus = *status;
  const char* function = "CSocketTransport::CSocketTransport";
  int code = setDefaultValues(info.kind, owner);
  if (code != 0) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CSocketTransport::setDefaultValues", code, nullptr, nullptr);
    *status = code;
    return;
  }
  if (!context) {
    *status = EXECUTIONCONTEXT_ERROR_NO_INSTANCE;
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CInstanceSmartPtr<CExecutionContext>", *status, nullptr,
                       nullptr);
    return;
  }
  if (supportStatus != 0) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CSocketSupport", supportStatus, nullptr, nullptr);
    *status = supportStatus;
    return;
  }
  if (info.socket == INVALID_SOCKET) {
    *status = SOCKETTRANSPORT_ERROR_BAD_PARAMETER;
    return;
  }
  socket = info.socket;
  remoteAddress = info.peerAddress;
  code = createConnectionObjects();
  if (code != 0) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CSocketTransport::createConnectObjects", code, nullptr,
                       nullptr);
    *status = code;
    socket = INVALID_SOCKET;
    return;
  }
  code = postConnectProcessing(0);
  if (code != 0) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CSocketTransport::postConnectProcessing", code, nullptr,
                       nullptr);
    *status = code;
    socket = INVALID_SOCKET;
    return;
  }
  *status = 0;
}

CSocketTransport::~CSocketTransport() {
  int code = closeConnection();
  if (code != 0)
    logDebugReturnCode("CSocketTransport::~CSocketTransport", SOURCE_LOCATION, 'E', "CSocketTransport::closeConnection",
                       code, nullptr, nullptr);
  deleteConnectionObjects();
}

int CSocketTransport::reservedOperation() { return SOCKETTRANSPORT_ERROR_NOT_IMPLEMENTED; }

int CSocketTransport::preSocketConnectionProcessing() { return 0; }

int CSocketTransport::setDefaultValues(uint32_t kind, ISocketTransportCB* owner) {
  switch (kind) {
    case kTransportKindTcp: socketType = SOCK_STREAM; protocol = IPPROTO_TCP; break;
    case kTransportKindUdp: socketType = SOCK_DGRAM; protocol = IPPROTO_UDP; break;
    case kTransportKindStream: socketType = SOCK_STREAM; protocol = 0; break;
    case kTransportKindSeqPacket: socketType = SOCK_SEQPACKET; protocol = 0; break;
    default: return SOCKETTRANSPORT_ERROR_BAD_PARAMETER;
  }
  if (!owner) return SOCKETTRANSPORT_ERROR_BAD_PARAMETER;
  callback = owner;
  resetState();
  return 0;
}

void CSocketTransport::resetState() {
  socket = INVALID_SOCKET;
  readEvent.reset();
  writeEvent.reset();
  connectEvent.reset();
  connectTimer.reset();
  readContext.reset();
  writeHead = 0;
  writeCount = 0;
  qosEnabled = false;
  setFlowFailureLogged = false;
  readCompleteOnAny = false;
  asyncConnect = false;
  terminating = false;
  reportingConnectCancel = false;
  closed = false;
  writeContexts.clear();
  writeContexts.resize(kInitialWriteContexts);
  remoteAddress = SOCKADDR_STORAGE{};
  localAddress = SOCKADDR_STORAGE{};
  addressText = kUnknownAddresses;
  currentDscp = 0;
  qosWrapper.reset();
}

int CSocketTransport::createConnectionObjects() {
  const char* function = "CSocketTransport::createConnectionObjects";
  int code = 0;
  // The event is kept even when its construction failed, so that it is freed.
  readEvent.reset(new CCEvent(&code, &context->getEventList(), kEventTypeOverlapped, callbackHandler, this,
                              kReadValue));
  if (code != 0) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CCEvent", code, nullptr, "read event");
    return code;
  }
  writeEvent.reset(new CCEvent(&code, &context->getEventList(), kEventTypeOverlapped, callbackHandler, this,
                               kWriteValue));
  if (code != 0) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CCEvent", code, nullptr, "write event");
    return code;
  }
  for (auto& slot : writeContexts) slot.reset(new CSockDataCtx);
  readContext.reset(new CSockDataCtx);
  readContext->completeOnAny = readCompleteOnAny;
  return 0;
}

int CSocketTransport::createSocket(int family) {
  if (socket != INVALID_SOCKET) return SOCKETTRANSPORT_ERROR_SOCKET_ALREADY_IN_USE;
  socket = WSASocketW(family, socketType, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED);
  if (socket == INVALID_SOCKET) {
    logDebugReturnCode("CSocketTransport::createSocket", SOURCE_LOCATION, 'E', "::WSASocket", WSAGetLastError(),
                       nullptr, nullptr);
    return SOCKETTRANSPORT_ERROR_SOCKET;
  }
  return 0;
}

void CSocketTransport::deleteConnectionObjects() {
  for (auto& slot : writeContexts) slot.reset();
  readContext.reset();
  readEvent.reset();
  writeEvent.reset();
  connectEvent.reset();
  connectTimer.reset();
  qosWrapper.reset();
}

void CSocketTransport::logWithAddress(const char* function, const char* invoked, int code) {
  logDebugReturnCode(function, SOURCE_LOCATION, 'E', invoked, code, nullptr, "%s", addressText.c_str());
}

void CSocketTransport::clearFailedPost(CCEvent* event) {
  if (event) event->ResetEvent();
}

int CSocketTransport::readSocket(unsigned char* buffer, uint32_t length, void* userData) {
  if (!buffer || length == 0) return SOCKETTRANSPORT_ERROR_BAD_PARAMETER;
  if (socket == INVALID_SOCKET) return SOCKETTRANSPORT_ERROR_NO_SOCKET_HANDLE;
  if (asyncConnect) return SOCKETTRANSPORT_ERROR_CONNECTION_PENDING;
  if (terminating) return SOCKETTRANSPORT_ERROR_TRANSPORT_TERMINATED;
  if (!readContext) return SOCKETTRANSPORT_ERROR_NOT_INITIALIZED;
  if (readEvent->isOverlappedPending() || readContext->buffer) return SOCKETTRANSPORT_ERROR_MULTIPLE_READS;
  CSockDataCtx& request = *readContext;
  request.buffer = buffer;
  request.requested = length;
  request.done = 0;
  request.userData = userData;
  request.advance();
  int code = internalReadSocket(&request);
  if (code == 0) return 0;
  request.clear();
  clearFailedPost(readEvent.get());
  logWithAddress("CSocketTransport::readSocket", "CSocketTransport::internalReadSocket", code);
  return code;
}

int CSocketTransport::writeSocket(unsigned char* buffer, uint32_t length, void* userData) {
  if (!buffer || length == 0) return SOCKETTRANSPORT_ERROR_BAD_PARAMETER;
  if (socket == INVALID_SOCKET) return SOCKETTRANSPORT_ERROR_NO_SOCKET_HANDLE;
  if (asyncConnect) return SOCKETTRANSPORT_ERROR_CONNECTION_PENDING;
  // Nothing starts on a socket about to close.
  if (terminating) return SOCKETTRANSPORT_ERROR_TRANSPORT_TERMINATED;
  CSockDataCtx* request = nullptr;
  int code = getAvailWriteCtx(&request);
  if (code != 0) {
    logDebugReturnCode("CSocketTransport::writeSocket", SOURCE_LOCATION, 'E', "CSocketTransport::getAvailWriteCtx",
                       code, nullptr, nullptr);
    return code;
  }
  request->buffer = buffer;
  request->requested = length;
  request->done = 0;
  request->userData = userData;
  request->advance();
  if (writeCount != 1) return 0;
  code = internalWriteSocket(request);
  if (code == 0) return 0;
  request->clear();
  writeCount = 0;
  clearFailedPost(writeEvent.get());
  logWithAddress("CSocketTransport::writeSocket", "CSocketTransport::internalWriteSocket", code);
  return code;
}

int CSocketTransport::getAvailWriteCtx(CSockDataCtx** out) {
  *out = nullptr;
  uint32_t length = static_cast<uint32_t>(writeContexts.size());
  if (writeCount >= length) {
    // The new context must come last in queue order, which wraps at writeHead.
    std::unique_ptr<CSockDataCtx> fresh(new CSockDataCtx);
    if (writeHead == 0) {
      writeContexts.push_back(std::move(fresh));
    } else {
      writeContexts.push_back(std::move(writeContexts[0]));
      for (uint32_t i = 1; i < writeHead; ++i) writeContexts[i - 1] = std::move(writeContexts[i]);
      writeContexts[writeHead - 1] = std::move(fresh);
    }
    length = static_cast<uint32_t>(writeContexts.size());
  }
  CSockDataCtx* slot = writeContexts[(writeHead + writeCount) % length].get();
  if (!slot) return SOCKETTRANSPORT_ERROR_NOT_INITIALIZED;
  *out = slot;
  ++writeCount;
  return 0;
}

CSockDataCtx* CSocketTransport::getCurrentWriteCtx() {
  if (writeHead >= writeContexts.size()) return nullptr;
  CSockDataCtx* head = writeContexts[writeHead].get();
  return head && head->buffer ? head : nullptr;
}

CSockDataCtx* CSocketTransport::nextWriteCtx(CSockDataCtx* finished) {
  if (writeHead >= writeContexts.size() || writeContexts[writeHead].get() != finished) return nullptr;
  if (writeCount == 0) return nullptr;
  if (--writeCount == 0) return nullptr;
  writeHead = (writeHead + 1) % static_cast<uint32_t>(writeContexts.size());
  return getCurrentWriteCtx();
}

bool CSocketTransport::callbackMayRun(void* userData, const char* function, const char* file, int line) {
  if (!userData) {
    logDebugMessage(function, file, line, 'E', "NULL pointer value parameter");
    return false;
  }
  if (SocketSupportStarted == 0) {
    logDebugMessage(function, file, line, 'E', "Socket support is not initialized");
    return false;
  }
  return true;
}

void CSocketTransport::callbackHandler(void* userData, uint32_t value) {
  const char* function = "CSocketTransport::callbackHandler";
  if (!callbackMayRun(userData, function, SOURCE_LOCATION)) return;
  auto* self = static_cast<CSocketTransport*>(userData);
  bool stream = self->isStream();
  CSockDataCtx* request;
  CCEvent* event;
  const char* operation;
  if (value == kReadValue) {
    request = self->readContext.get();
    event = self->readEvent.get();
    operation = stream ? "::WSARecv" : "::WSARecvFrom";
  } else if (value == kWriteValue) {
    request = self->writeHead < self->writeContexts.size() ? self->writeContexts[self->writeHead].get() : nullptr;
    event = self->writeEvent.get();
    operation = stream ? "::WSASend" : "::WSASendTo";
  } else if (value == kConnectValue) {
    self->connectCompletion();
    return;
  } else {
    logDebugMessage(function, SOURCE_LOCATION, 'E', "Unknown callback notification received of value %d",
                    static_cast<int>(value));
    return;
  }
  int status = 0;
  DWORD transferred = 0;
  if (self->socket == INVALID_SOCKET) {
    if (self->closed) {
      logDebugMessage(function, SOURCE_LOCATION, 'I',
                      "%s callback handler invoked after connection was closed, ignoring callback.", operation);
      return;
    }
    logDebugMessage(function, SOURCE_LOCATION, 'E', "%s callback handler invoked while there is no valid socket handle.",
                    operation);
    status = SOCKETTRANSPORT_ERROR_NO_SOCKET_HANDLE;
  } else if (request && !request->buffer) {
    // A signal left by a post that already reported its failure.
    logDebugMessage(function, SOURCE_LOCATION, 'I', "%s callback for a request with no buffer, ignoring callback.",
                    operation);
    return;
  } else {
    DWORD flags = 0;
    if (!WSAGetOverlappedResult(self->socket, event->getOverlapped(), &transferred, FALSE, &flags)) {
      status = SOCKETTRANSPORT_ERROR_GET_RESULT_FAILURE;
      transferred = 0;
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "::WSAGetOverlappedResult", WSAGetLastError(), nullptr,
                         "Associated overlapped operation is %s", operation);
    } else if (transferred == 0) {
      if (SocketSupportStarted) WSASetLastError(WSAESHUTDOWN);
      logDebugReturnCode(function, SOURCE_LOCATION, 'I', operation, WSAESHUTDOWN, nullptr, "Zero bytes transferred");
      status = SOCKETTRANSPORT_ERROR_TRANSPORT_SHUTDOWN;
    }
  }
  if (!request) {
    logDebugMessage(function, SOURCE_LOCATION, 'E', "NULL context pointer for %s callback", operation);
    return;
  }
  request->done += transferred;
  request->advance();
  if (value == kReadValue)
    self->completeReadRequest(status, request);
  else
    self->completeWriteRequest(status, request);
}

void CSocketTransport::completeReadRequest(int status, CSockDataCtx* request) {
  if (status == 0 && isStream() && !request->completeOnAny && request->done < request->requested) {
    int code = internalReadSocket(request);
    if (code == 0) return;
    status = code;
    clearFailedPost(readEvent.get());
    logWithAddress("CSocketTransport::completeReadRequest", "CSocketTransport::internalReadSocket", code);
  }
  unsigned char* buffer = request->buffer;
  uint32_t done = request->done;
  void* userData = request->userData;
  request->clear();
  callback->OnSocketReadComplete(status, buffer, done, userData);
}

void CSocketTransport::completeWriteRequest(int status, CSockDataCtx* request) {
  const char* function = "CSocketTransport::completeWriteRequest";
  if (status == 0 && !request->completeOnAny && request->done < request->requested) {
    if (terminating) {
      // Cut by the terminate: reported with the bytes that did go, so an
      // owner that sends it again knows what the peer already has.
      status = SOCKETTRANSPORT_ERROR_TRANSPORT_TERMINATED;
    } else {
      int code = internalWriteSocket(request);
      if (code == 0) return;
      status = code;
      clearFailedPost(writeEvent.get());
      logWithAddress(function, "CSocketTransport::internalWriteSocket", code);
    }
  }
  unsigned char* buffer = request->buffer;
  uint32_t done = request->done;
  void* userData = request->userData;
  request->clear();
  // The next write goes out before the finished one is reported, unless the
  // socket is about to close: a terminate reports it as never started.
  CSockDataCtx* next = nextWriteCtx(request);
  int nextStatus = next && !terminating ? internalWriteSocket(next) : 0;
  uint32_t generation = terminations;
  callback->OnSocketWriteComplete(status, buffer, done, userData);
  // A write that cannot start is reported and dropped, and the one behind it
  // started, so that no later write is stranded in the ring.
  while (next && nextStatus != 0 && !terminating && generation == terminations) {
    clearFailedPost(writeEvent.get());
    logWithAddress(function, "CSocketTransport::internalWriteSocket", nextStatus);
    CSockDataCtx* failed = next;
    buffer = failed->buffer;
    done = failed->done;
    userData = failed->userData;
    failed->clear();
    next = nextWriteCtx(failed);
    int failedStatus = nextStatus;
    nextStatus = next ? internalWriteSocket(next) : 0;
    callback->OnSocketWriteComplete(failedStatus, buffer, done, userData);
  }
}

void CSocketTransport::waitForCancelledOperations() {
  for (CCEvent* event : {readEvent.get(), writeEvent.get()}) waitOutOperation(event, "CSocketTransport::closeConnection");
}

void CSocketTransport::waitOutOperation(CCEvent* event, const char* function) {
  if (!event || !event->isOverlappedPending()) return;
  DWORD transferred = 0;
  DWORD flags = 0;
  if (!WSAGetOverlappedResult(socket, event->getOverlapped(), &transferred, TRUE, &flags)) {
    int error = WSAGetLastError();
    if (error != WSA_OPERATION_ABORTED)
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "::WSAGetOverlappedResult", error, nullptr, nullptr);
  }
}

int CSocketTransport::closeConnection() {
  if (socket == INVALID_SOCKET) return 0;
  const char* function = "CSocketTransport::closeConnection";
  closed = true;
  if (!CancelIo(reinterpret_cast<HANDLE>(socket)))
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "::CancelIo", static_cast<int>(GetLastError()), nullptr,
                       nullptr);
  // The system writes the OVERLAPPEDs and buffers of cancelled operations
  // when they end: nothing is closed or freed before that.
  waitForCancelledOperations();
  int code = CSocketSupport::CloseSocket(socket);
  if (code != 0)
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CSocketSupport::CloseSocket", code, nullptr, nullptr);
  socket = INVALID_SOCKET;
  return code;
}

int CSocketTransport::terminateConnection() {
  terminating = true;
  ++terminations;
  // The connect stays underway until its cancellation has been told, so that
  // reads and writes from inside the report are refused as pending; an owner
  // that terminates again from there does not hear it a second time.
  if (asyncConnect && !reportingConnectCancel) {
    reportingConnectCancel = true;
    callback->OnTransportInitiateComplete(SOCKETTRANSPORT_ERROR_CONNECT_CANCELED);
    asyncConnect = false;
  }
  if (writeCount > 0 && writeEvent && writeEvent->WaitEvent(0, false) == 0) callbackHandler(this, kWriteValue);
  int result = closeConnection();
  if (result != 0)
    logDebugReturnCode("CSocketTransport::terminateConnection", SOURCE_LOCATION, 'E', "CSocketTransport::closeConnection",
                       result, nullptr, nullptr);
  for (CSockDataCtx* request = getCurrentWriteCtx(); request; request = nextWriteCtx(request)) {
    unsigned char* buffer = request->buffer;
    uint32_t done = request->done;
    void* userData = request->userData;
    request->clear();
    callback->OnSocketWriteComplete(SOCKETTRANSPORT_ERROR_TRANSPORT_TERMINATED, buffer, done, userData);
  }
  if (readContext && readContext->buffer) {
    unsigned char* buffer = readContext->buffer;
    uint32_t done = readContext->done;
    void* userData = readContext->userData;
    readContext->clear();
    callback->OnSocketReadComplete(SOCKETTRANSPORT_ERROR_TRANSPORT_TERMINATED, buffer, done, userData);
  }
  deleteConnectionObjects();
  resetState();
  return result;
}

int CSocketTransport::getRemoteAddressLength() const {
  if (remoteAddress.ss_family == AF_INET) return sizeof(SOCKADDR_IN);
  if (remoteAddress.ss_family == AF_INET6) return sizeof(SOCKADDR_IN6);
  return 0;
}

uint32_t CSocketTransport::contextIndex() const { return context ? context->getInstanceIndex() : 0; }

int CSocketTransport::connectTransport(CIPAddr& address, uint16_t port, uint32_t, uint32_t, const wchar_t* reserved,
                                       const wchar_t* interfaceName) {
  const char* function = "CSocketTransport::connectTransport";
  if (socket != INVALID_SOCKET) return SOCKETTRANSPORT_ERROR_SOCKET_ALREADY_IN_USE;
  if (closed) return SOCKETTRANSPORT_ERROR_TRANSPORT_CLOSED;
  if (socketType == SOCK_DGRAM && asyncConnect) return SOCKETTRANSPORT_ERROR_UNEXPECTED;
  int status = [&]() -> int {
    int code = createConnectionObjects();
    if (code != 0) {
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CSocketTransport::createConnectObjects", code, nullptr,
                         nullptr);
      return code;
    }
    if (reserved && *reserved) return SOCKETTRANSPORT_ERROR_UNEXPECTED;
    code = CSocketSupportBase::resolveAddress(address.getIPAddrStr(), port, &remoteAddress, socketType, protocol);
    if (code != 0) {
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CSocketSupport::resolveAddress", code, nullptr, nullptr);
      return code;
    }
    code = createSocket(remoteAddress.ss_family);
    if (code != 0) {
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CSocketTransport::createSocket", code, nullptr, nullptr);
      return code;
    }
    if (interfaceName && *interfaceName) {
      code = bindSocketToInterface(narrowText(interfaceName));
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CSocketTransport::bindSocketToInterface", code, nullptr,
                         nullptr);
      return code;
    }
    if (qosEnabled && socketType == SOCK_DGRAM && qosWrapper) {
      code = qosWrapper->AddSocketToFlow(socket, reinterpret_cast<PSOCKADDR>(&remoteAddress));
      if (code != 0) {
        logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CQOSWrapper::AddSocketToFlow", code, nullptr, nullptr);
        qosEnabled = false;
      }
    }
    if (asyncConnect && (connectEvent || connectTimer)) return SOCKETTRANSPORT_ERROR_UNEXPECTED;
    // Both modes connect without blocking, through FD_CONNECT: a peer that
    // never answers holds neither longer than the connect time-out.
    connectEvent.reset(new CCEvent(&code, &context->getEventList(), kEventTypeFront, callbackHandler, this,
                                   kConnectValue));
    if (code != 0) {
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CCEvent", code, nullptr, nullptr);
      return code;
    }
    if (WSAEventSelect(socket, connectEvent->getHandle(), FD_CONNECT) != 0) {
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "::WSAEventSelect", WSAGetLastError(), nullptr, nullptr);
      return SOCKETTRANSPORT_ERROR_EVENT_SELECT;
    }
    if (asyncConnect) {
      connectTimer.reset(new CTimer(&code, &context->getTimerList(), this, nullptr, kConnectTimerValue));
      if (code != 0) {
        logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CTimer", code, nullptr, "Connect Timer");
        return code;
      }
      code = connectTimer->StartTimer(kConnectTimeoutMilliseconds);
      if (code != 0) {
        logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CTimer::StartTimer", code, nullptr, "Connect Timer");
        return code;
      }
    }
    code = preSocketConnectionProcessing();
    if (code != 0) {
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "SocketTransport::preSocketConnectionProcessing", code,
                         nullptr, nullptr);
      return code;
    }
    if (WSAConnect(socket, reinterpret_cast<const SOCKADDR*>(&remoteAddress), getRemoteAddressLength(), nullptr,
                   nullptr, nullptr, nullptr) == SOCKET_ERROR) {
      int error = WSAGetLastError();
      if (asyncConnect && error == WSAEWOULDBLOCK) return 0;
      if (error != WSAEWOULDBLOCK) {
        logDebugReturnCode(function, SOURCE_LOCATION, 'E', "::WSAConnect", error, nullptr, nullptr);
        return SOCKETTRANSPORT_ERROR_CONNECT;
      }
      code = awaitConnect();
      if (code != 0) return code;
    }
    code = postConnectProcessing(0);
    if (code != 0)
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CSocketTransport::postConnectProcessing", code, nullptr,
                         nullptr);
    return code;
  }();
  if (status != 0) {
    // A connect that failed inside this call is reported by the returned
    // status alone, in the asynchronous mode as well.
    asyncConnect = false;
    int code = terminateConnection();
    if (code != 0)
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CSocketTransport::terminateConnection", code, nullptr,
                         nullptr);
  }
  return status;
}

int CSocketTransport::postConnectProcessing(int asyncFlags) {
  const char* function = "CSocketTransport::postConnectProcessing";
  if (socket == INVALID_SOCKET) return SOCKETTRANSPORT_ERROR_NO_SOCKET_HANDLE;
  int status = 0;
  bool failed = false;
  if (asyncConnect && asyncFlags != 0) {
    if (asyncFlags == kFlagsConnectEvent) {
      WSANETWORKEVENTS events{};
      if (WSAEnumNetworkEvents(socket, connectEvent ? connectEvent->getHandle() : nullptr, &events) != 0) {
        logDebugReturnCode(function, SOURCE_LOCATION, 'E', "::WSAEnumNetworkEvents", WSAGetLastError(), nullptr,
                           nullptr);
        status = SOCKETTRANSPORT_ERROR_ENUM_NETWORK_EVENTS;
      } else if (!(events.lNetworkEvents & FD_CONNECT)) {
        status = SOCKETTRANSPORT_ERROR_CONNECT;
      } else if (events.iErrorCode[FD_CONNECT_BIT] != 0) {
        logDebugReturnCode(function, SOURCE_LOCATION, 'E', "::WSAConnect", events.iErrorCode[FD_CONNECT_BIT], nullptr,
                           nullptr);
        status = SOCKETTRANSPORT_ERROR_CONNECT;
      }
    } else if (asyncFlags == kFlagsConnectTimer) {
      status = SOCKETTRANSPORT_ERROR_CONNECT_TIMEOUT;
    } else {
      logDebugMessage(function, SOURCE_LOCATION, 'E', "Invalid async flags parameter value of %d", asyncFlags);
      status = SOCKETTRANSPORT_ERROR_BAD_PARAMETER;
    }
    failed = status != 0;
  }
  if (!failed) {
    int length = sizeof localAddress;
    if (getsockname(socket, reinterpret_cast<SOCKADDR*>(&localAddress), &length) != 0) {
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "::getsockname", WSAGetLastError(), nullptr, nullptr);
      status = SOCKETTRANSPORT_ERROR_GETSOCKNAME;
    } else {
      addressText = "Local Addr: " + endpointText(localAddress) + ", Remote Addr: " + endpointText(remoteAddress);
    }
  }
  // Cancels any selection; the socket stays non-blocking.
  if (WSAEventSelect(socket, nullptr, 0) != 0) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "::WSAEventSelect", WSAGetLastError(), nullptr, nullptr);
    if (status == 0) status = SOCKETTRANSPORT_ERROR_EVENT_SELECT;
  }
  // Either may be the caller right now (the event's or the timer's callback):
  // both are made to touch nothing of themselves after their callback returns.
  connectEvent.reset();
  connectTimer.reset();
  if (asyncConnect) {
    asyncConnect = false;
    callback->OnTransportInitiateComplete(status);
  }
  return status;
}

int CSocketTransport::awaitConnect() {
  const char* function = "CSocketTransport::connectTransport";
  // Elapsed time in unsigned arithmetic stays right across the tick count's wrap.
  const DWORD start = GetTickCount();
  for (DWORD elapsed = 0; elapsed < kConnectTimeoutMilliseconds; elapsed = GetTickCount() - start) {
    DWORD slice = std::min<DWORD>(kConnectWaitSliceMilliseconds, kConnectTimeoutMilliseconds - elapsed);
    int code = connectEvent->WaitEvent(slice, false);
    if (code == EVENT_ERROR_WAIT_TIMEOUT) continue;
    if (code != 0) {
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CCEvent::WaitEvent", code, nullptr, nullptr);
      return code;
    }
    WSANETWORKEVENTS events{};
    if (WSAEnumNetworkEvents(socket, connectEvent->getHandle(), &events) != 0) {
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "::WSAEnumNetworkEvents", WSAGetLastError(), nullptr, nullptr);
      return SOCKETTRANSPORT_ERROR_ENUM_NETWORK_EVENTS;
    }
    if (!(events.lNetworkEvents & FD_CONNECT)) continue;
    int error = events.iErrorCode[FD_CONNECT_BIT];
    if (error == 0) return 0;
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "::WSAConnect", error, nullptr, nullptr);
    return SOCKETTRANSPORT_ERROR_CONNECT;
  }
  // Logged as a blocking connect that the system gave up on.
  logDebugReturnCode(function, SOURCE_LOCATION, 'E', "::WSAConnect", WSAETIMEDOUT, nullptr, nullptr);
  return SOCKETTRANSPORT_ERROR_CONNECT;
}

void CSocketTransport::connectCompletion() {
  const char* function = "CSocketTransport::callbackHandler";
  if (!asyncConnect) {
    logDebugMessage(function, SOURCE_LOCATION, 'W', "Async connect callback received when no async connect underway");
    return;
  }
  int code = postConnectProcessing(kFlagsConnectEvent);
  if (code == 0) return;
  logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CSocketTransport::postConnectProcessing", code, nullptr, nullptr);
  code = terminateConnection();
  if (code != 0)
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CSocketTransport::terminateConnection", code, nullptr, nullptr);
}

void CSocketTransport::OnTimerExpired(void*, int32_t value) {
  const char* function = "CSocketTransport::OnTimerExpired";
  if (value != kConnectTimerValue) {
    logDebugMessage(function, SOURCE_LOCATION, 'E', "Invalid user context parameter value of %ld",
                    static_cast<long>(value));
    return;
  }
  int code = postConnectProcessing(kFlagsConnectTimer);
  if (code == 0) return;
  logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CSocketTransport::postConnectProcessing", code, nullptr, nullptr);
  code = terminateConnection();
  if (code != 0)
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CSocketTransport::terminateConnection", code, nullptr, nullptr);
}

int CSocketTransport::bindSocketToInterface(const std::string&) { return SOCKETTRANSPORT_ERROR_NOT_IMPLEMENTED; }

int CSocketTransport::setDiffServ(const CQosPacketRecord* record) {
  if (!record || record->value == 0 || !qosEnabled) return 0;
  if (record->dscp == currentDscp) return 0;
  int code = qosWrapper ? qosWrapper->SetFlowDscp(record->dscp) : SOCKETTRANSPORT_ERROR_NOT_INITIALIZED;
  if (code == 0) {
    currentDscp = record->dscp;
    return 0;
  }
  qosEnabled = false;
  if (!setFlowFailureLogged) {
    logDebugMessage("CSocketTransport::setDiffServ", SOURCE_LOCATION, 'E', "SetFlow failed. Error: %d",
                    static_cast<int>(GetLastError()));
    setFlowFailureLogged = true;
  }
  return code;
}

int CSocketTransport::waitForSocketClose() {
  const char* function = "CSocketTransport::waitForSocketClose";
  // Elapsed time in unsigned arithmetic stays right across the tick count's wrap.
  DWORD start = GetTickCount();
  int refusal = socket == INVALID_SOCKET ? SOCKETTRANSPORT_ERROR_NO_SOCKET_HANDLE
                : asyncConnect           ? SOCKETTRANSPORT_ERROR_CONNECTION_PENDING
                : !readContext           ? SOCKETTRANSPORT_ERROR_NOT_INITIALIZED
                                         : 0;
  if (refusal != 0) {
    logDebugMessage(function, SOURCE_LOCATION, 'E', "A socket read is not pending as expected");
    return refusal;
  }
  if (!isStream()) {
    logDebugMessage(function, SOURCE_LOCATION, 'E', "Wait for socket close can only be done for streaming sockets");
    return SOCKETTRANSPORT_ERROR_UNEXPECTED;
  }
  unsigned char discard[kDiscardBufferSize];
  int code = readSocket(discard, sizeof discard, nullptr);
  if (code == SOCKETTRANSPORT_ERROR_TRANSPORT_SHUTDOWN) return 0;
  if (code != 0 && code != SOCKETTRANSPORT_ERROR_MULTIPLE_READS) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CSocketTransport::readSocket", code, nullptr, nullptr);
    return code;
  }
  int result = SOCKETTRANSPORT_ERROR_SHUTDOWN_TIMEOUT;
  for (;;) {
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= kCloseWaitMilliseconds) break;
    code = readEvent->WaitEvent(kCloseWaitMilliseconds - elapsed, true);
    if (code != 0) {
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CCEvent::WaitEvent", code, nullptr, nullptr);
      result = code == EVENT_ERROR_WAIT_TIMEOUT ? SOCKETTRANSPORT_ERROR_SHUTDOWN_TIMEOUT : code;
      break;
    }
    DWORD transferred = 0;
    DWORD flags = 0;
    if (!WSAGetOverlappedResult(socket, readEvent->getOverlapped(), &transferred, FALSE, &flags)) {
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "::WSAGetOverlappedResult", WSAGetLastError(), nullptr,
                         "Associated overlapped operation is ::WSARecv");
      result = SOCKETTRANSPORT_ERROR_GET_RESULT_FAILURE;
      break;
    }
    if (transferred == 0) {
      if (SocketSupportStarted) WSASetLastError(WSAESHUTDOWN);
      result = 0;
      break;
    }
    readContext->done = 0;
    readContext->advance();
    code = internalReadSocket(readContext.get());
    if (code == 0) {
      result = SOCKETTRANSPORT_ERROR_SHUTDOWN_TIMEOUT;
      continue;
    }
    readContext->clear();
    clearFailedPost(readEvent.get());
    result = code == SOCKETTRANSPORT_ERROR_TRANSPORT_SHUTDOWN ? 0 : code;
    if (code != SOCKETTRANSPORT_ERROR_TRANSPORT_SHUTDOWN)
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CSocketTransport::readSocket", code, nullptr, nullptr);
    break;
  }
  // The discard buffer lives on this stack: a read still posted into it is
  // cancelled and waited out, and the read context let go of it. Only that
  // read: a write in flight goes on, or the peer would get a torn stream.
  if (readContext->buffer == discard) {
    if (readEvent->isOverlappedPending()) {
      if (!CancelIoEx(reinterpret_cast<HANDLE>(socket), readEvent->getOverlapped()) &&
          GetLastError() != ERROR_NOT_FOUND)
        logDebugReturnCode(function, SOURCE_LOCATION, 'E', "::CancelIoEx", static_cast<int>(GetLastError()), nullptr,
                           nullptr);
      waitOutOperation(readEvent.get(), function);
    }
    readContext->clear();
    readEvent->ResetEvent();
  }
  return result;
}
