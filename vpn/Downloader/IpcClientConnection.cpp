#include <winsock2.h>
#include <windows.h>

#include "vpn/Downloader/IpcClientConnection.h"

#include "logging/DebugLog.h"
#include "logging/ErrorNames.h"
#include "vpn/Common/IPC/IPCMessage.h"
#include "vpn/Common/TLV/IPCTLV.h"
#include "vpn/Common/TLV/IpcMessageTable.h"
#include "vpn/Common/Utility/ExecutionContext.h"
#include "vpn/Common/Utility/InstanceSmartPtr.h"
#include "vpn/Common/Utility/Timer.h"
#include "vpn/Common/Utility/Win/NarrowText.h"

#include <utility>

namespace {

const char kConstructor[] = "CIpcClientConnection::CIpcClientConnection";
const char kDoRequestAck[] = "CIpcClientConnection::doRequestAck";
const char kOnIpcMessageReceived[] = "CIpcClientConnection::OnIpcMessageReceived";

constexpr uint32_t kNoRequestOutstanding = 0xFFFFFFFF;
// Reply token of a request whose answer goes to the connection's owner.
constexpr uint32_t kOwnerReplyToken = 0xFFFFFFFF;
constexpr uint32_t kNegotiationMilliseconds = 10000;
constexpr uint32_t kRequestMilliseconds = 60000;

// One deadline in the connection's execution context: the context held and
// a timer on its list for the length of one wait.
class CDeadlineWait {
 public:
  CDeadlineWait(int* status, const char* function, uint32_t contextIndex)
      : function_(function), context_(CExecutionContext::acquireInstance(contextIndex)) {
    *status = 0;
    if (!context_) {
      *status = EXECUTIONCONTEXT_ERROR_NO_INSTANCE;
      logDebugReturnCode(function_, SOURCE_LOCATION, 'E', "CInstanceSmartPtr<CExecutionContext>", *status, nullptr,
                         nullptr);
      return;
    }
    timer_ = std::make_unique<CTimer>(status, &context_->getTimerList());
    if (*status != 0) logDebugReturnCode(function_, SOURCE_LOCATION, 'E', "CTimer", *status, nullptr, nullptr);
  }
  CDeadlineWait(const CDeadlineWait&) = delete;
  CDeadlineWait& operator=(const CDeadlineWait&) = delete;

  // Waits in slices of at most one second until `done` is set or the
  // deadline has passed. Only the callbacks inside the waits set `done`.
  int waitFor(const bool& done, uint32_t milliseconds) {
    int code = timer_->StartTimer(milliseconds);
    if (code != 0) {
      logDebugReturnCode(function_, SOURCE_LOCATION, 'E', "CTimer:StartTimer", code, nullptr, nullptr);
      return code;
    }
    while (timer_->isRunning() && !done) {
      code = context_->getEventList().WaitOnEvents();
      if (code != 0 && code != EVENT_ERROR_WAIT_TIMEOUT) {
        logDebugReturnCode(function_, SOURCE_LOCATION, 'E', "CEventList::WaitOnEvents", code, nullptr, nullptr);
        return code;
      }
      code = context_->getTimerList().CheckExpired();
      if (code != 0) {
        logDebugReturnCode(function_, SOURCE_LOCATION, 'E', "CTimerList::CheckExpired", code, nullptr, nullptr);
        return code;
      }
    }
    return 0;
  }

 private:
  const char* function_;
  // Declared first: the timer leaves the context's list before the context goes.
  CInstanceSmartPtr<CExecutionContext> context_;
  std::unique_ptr<CTimer> timer_;
};

}  // namespace

CIpcClientConnection::CIpcClientConnection(int* status, uint32_t messageTypes, uint32_t contextIndex,
                                           std::wstring applicationName)
    : messageTypes(messageTypes),
      requestResult(EVENT_ERROR_WAIT_TIMEOUT),
      expectedMessageId(kNoRequestOutstanding),
      contextIndex(contextIndex),
      applicationName(std::move(applicationName)) {
  int code = connect();
  // No types asked for: nothing is negotiated and the name is never sent.
  if (code == 0 && this->messageTypes != 0) code = negotiate();
  if (code != 0) terminateIpc();
  *status = code;
}

CIpcClientConnection::~CIpcClientConnection() { terminateIpc(); }

int CIpcClientConnection::connect() {
  int code = 0;
  // Kept even when its constructor fails: terminateIpc disposes of it.
  ipcTransport = std::make_unique<CIpcTransport>(&code, this);
  if (code != 0) {
    logDebugReturnCode(kConstructor, SOURCE_LOCATION, 'E', "CIpcTransport", code, nullptr, nullptr);
    return code;
  }
  code = ipcTransport->connectIpc(contextIndex);
  if (code != 0) logDebugReturnCode(kConstructor, SOURCE_LOCATION, 'E', "CIpcTransport::connectIpc", code, nullptr, nullptr);
  return code;
}

int CIpcClientConnection::negotiate() {
  const uint32_t requested = messageTypes;
  negotiationComplete = false;
  requestResult = EVENT_ERROR_WAIT_TIMEOUT;
  int code = 0;
  CDeadlineWait wait(&code, kConstructor, contextIndex);
  if (code != 0) return code;
  std::string narrowName;
  code = convertToNarrowText(applicationName, narrowName);
  if (code != 0) {
    logDebugReturnCode(kConstructor, SOURCE_LOCATION, 'E', "WideCharToMultiByte", code, nullptr, nullptr);
    return code;
  }
  code = ipcTransport->negotiateMessageTypes(requested, narrowName);
  if (code != 0) {
    logDebugReturnCode(kConstructor, SOURCE_LOCATION, 'E', "CIpcTransport::negotiateMessageTypes", code, nullptr,
                       nullptr);
    return code;
  }
  // Only this wait takes a grant: one that comes later, during a request,
  // answers nothing that was asked.
  awaitingGrant = true;
  code = wait.waitFor(negotiationComplete, kNegotiationMilliseconds);
  awaitingGrant = false;
  if (code != 0) return code;
  if (requestResult != 0) {
    logDebugReturnCode(kConstructor, SOURCE_LOCATION, 'E', "CIpcClientConnection::OnNegotiateMessageTypesComplete",
                       requestResult, nullptr, nullptr);
    return requestResult;
  }
  return messageTypes == requested ? 0 : GLOBAL_ERROR_BAD_HANDLE;
}

int CIpcClientConnection::doRequestAck(uint8_t* request, TunnelState* state) {
  if (!ipcTransport) return GLOBAL_ERROR_NOT_INITIALIZED;
  if (!request || !state) return GLOBAL_ERROR_BAD_PARAMETER;
  // Any other token names a handler of another requester, which this
  // connection cannot serve.
  if (!CIpcMessage::getResponseFlag(request)) {
    uint32_t token = CIpcMessage::getResponseInfo(request).responseWord1;
    if (token != 0 && token != kOwnerReplyToken) return GLOBAL_ERROR_BAD_PARAMETER;
  }
  responseReceived = false;
  requestResult = EVENT_ERROR_WAIT_TIMEOUT;
  // The answer awaited is always a tunnel-state message, whatever the request.
  expectedMessageId = kStateMessage.id;
  int code = sendAndAwait(request);
  expectedMessageId = kNoRequestOutstanding;
  if (code != 0) return code;
  *state = sessionState;
  if (CIpcMessage::getMessageId(request) == 1) messageIdOneAnswered = true;
  return 0;
}

int CIpcClientConnection::sendAndAwait(uint8_t* request) {
  int code = ipcTransport->writeIpc(request);
  if (code != 0) {
    logDebugReturnCode(kDoRequestAck, SOURCE_LOCATION, 'E', "CIpcTransport::writeIpc", code, nullptr, nullptr);
    return code;
  }
  CDeadlineWait wait(&code, kDoRequestAck, contextIndex);
  if (code != 0) return code;
  code = wait.waitFor(responseReceived, kRequestMilliseconds);
  if (code != 0) return code;
  if (requestResult != 0) {
    logDebugReturnCode(kDoRequestAck, SOURCE_LOCATION, 'E', kOnIpcMessageReceived, requestResult, nullptr, nullptr);
  }
  return requestResult;
}

void CIpcClientConnection::OnIpcMessageReceived(int status, uint8_t* message, CIpcTransportTracker*) {
  // A read failure or the peer's closing message: reading has stopped.
  if (status != 0) {
    logDebugReturnCode(kOnIpcMessageReceived, SOURCE_LOCATION, 'E', "CIpcClientConnection::readIpc", status, nullptr,
                       "callback");
    // The request's first outcome stands: an agent that answers and closes at
    // once has its end read in the same completion as its answer, before the
    // waiting loop looks at the answer.
    if (responseReceived) return;
    requestResult = status;
    responseReceived = true;
    return;
  }
  bool response = message && CIpcMessage::getResponseFlag(message);
  if (expectedMessageId == kNoRequestOutstanding) {
    if (response) {
      logDebugMessage(kOnIpcMessageReceived, SOURCE_LOCATION, 'W',
                      "Unexpected response received callback.  No outstanding request");
    }
    return;
  }
  uint32_t messageId = message ? CIpcMessage::getMessageId(message) : 0;
  if (!message || (response && messageId != expectedMessageId)) {
    requestResult = GLOBAL_ERROR_BAD_PARAMETER;
    logDebugReturnCode(kOnIpcMessageReceived, SOURCE_LOCATION, 'E', kOnIpcMessageReceived, requestResult, nullptr,
                       "callback");
    responseReceived = true;
    return;
  }
  if (messageId != expectedMessageId) {
    if (messageId == kStateMessage.id) {
      logDebugMessage(kOnIpcMessageReceived, SOURCE_LOCATION, 'I', "ignoring state message");
    } else {
      logDebugMessage(kOnIpcMessageReceived, SOURCE_LOCATION, 'I', "unexpected: %d (expected %d)",
                      static_cast<int>(messageId), static_cast<int>(expectedMessageId));
    }
    return;
  }
  responseReceived = true;
  CStateTlv stateMessage(&requestResult, message);
  if (requestResult != 0) {
    logDebugReturnCode(kOnIpcMessageReceived, SOURCE_LOCATION, 'E', "CStateTlv", requestResult, nullptr, nullptr);
    return;
  }
  TunnelState state = 0;
  requestResult = stateMessage.getSessionState(&state);
  if (requestResult != 0) {
    logDebugReturnCode(kOnIpcMessageReceived, SOURCE_LOCATION, 'E', "CStateTlv::getSessionState", requestResult,
                       nullptr, nullptr);
    return;
  }
  if (acceptState(state)) {
    sessionState = state;
    return;
  }
  // Held back: the request waits on, and a deadline that passes now is a
  // timeout, not the success of an earlier state.
  responseReceived = false;
  requestResult = EVENT_ERROR_WAIT_TIMEOUT;
}

bool CIpcClientConnection::acceptState(TunnelState state) {
  if (!messageIdOneAnswered) return true;
  if (state == 0) {
    zeroStateSeen = true;
    return true;
  }
  return zeroStateSeen;
}

void CIpcClientConnection::OnNegotiateMessageTypesComplete(int status, uint32_t grantedBitmap, const std::string&,
                                                           uint32_t, uint32_t, CIpcTransportTracker*) {
  if (!awaitingGrant || negotiationComplete) {
    logDebugMessage("CIpcClientConnection::OnNegotiateMessageTypesComplete", SOURCE_LOCATION, 'E',
                    "Unexpected IPC message types negotiation callback");
    return;
  }
  messageTypes = grantedBitmap;
  negotiationComplete = true;
  requestResult = status;
}

void CIpcClientConnection::OnBitmapMessageNotification(uint32_t, const std::string&, CIpcTransportTracker*) {}

void CIpcClientConnection::terminateIpc() {
  if (!ipcTransport) return;
  int code = ipcTransport->terminateIpcConnection();
  if (code != 0) {
    logDebugReturnCode("CIpcClientConnection::terminateIpc", SOURCE_LOCATION, 'E',
                       "CIpcTransport::terminateIpcConnection", code, nullptr, nullptr);
  }
  ipcTransport.reset();
}
