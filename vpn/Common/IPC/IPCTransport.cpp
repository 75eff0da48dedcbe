#include <winsock2.h>
#include <windows.h>

#include "vpn/include/IPCTransport.h"

#include "logging/DebugLog.h"
#include "logging/ErrorNames.h"
#include "vpn/Common/Privilege.h"
#include "vpn/Common/TLV/IpcMessageTable.h"
#include "vpn/Common/TLV/MessageTypeBitmapTlv.h"
#include "vpn/Common/Utility/Globals.h"
#include "vpn/include/IPCDepot.h"

#include <cstring>

uint32_t IpcSequenceNumber = 1;

namespace {

constexpr uint8_t kMagic[4] = {'O', 'T', 'V', 'X'};
constexpr uint32_t kResponseWord2Offset = 16;
// The reply token that hands a matched reply to the connection's owner.
constexpr uint32_t kReplyToOwner = 0xFFFFFFFF;
const char* const kDepotAddress = "127.0.0.1";
const char* const kReadComplete = "CIpcTransport::OnSocketReadComplete";

void setLittleEndian32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Logs a failed step; the code passes through.
int logged(const char* function, const char* invoked, int code) {
  if (code != 0) logDebugReturnCode(function, SOURCE_LOCATION, 'E', invoked, code, nullptr, nullptr);
  return code;
}

// An absent optional attribute leaves its value as it was.
int optionalAttribute(int code) { return code == TLV_ERROR_NO_ATTRIBUTE ? 0 : code; }

}  // namespace

CIpcTransport::CIpcTransport(int* status, IIpcTransportCB* owner)
    : owner(owner), clientOwner(owner), headerRecord(status, headerBuffer, kIpcHeaderLength) {
  *status = owner ? 0 : IPCTRANSPORT_ERROR_BAD_PARAMETER;
}

CIpcTransport::CIpcTransport(int* status, const CAcceptedSocketInfo& accepted, IIpcTransportDepotCB* owner,
                             CIpcTransportTracker* tracker)
    : owner(owner), depotOwner(owner), tracker(tracker), headerRecord(status, headerBuffer, kIpcHeaderLength) {
  if (!owner) {
    *status = IPCTRANSPORT_ERROR_BAD_PARAMETER;
    return;
  }
  if (accepted.kind != kTransportKindTcp) {
    *status = SOCKETTRANSPORT_ERROR_BAD_PARAMETER;
    logDebugReturnCode("CIpcTransport::CIpcTransport", SOURCE_LOCATION, 'E', "CTcpTransport", *status, nullptr,
                       "Accepted socket of kind %u", accepted.kind);
    return;
  }
  int code = 0;
  socketTransport.reset(new CTcpTransport(&code, accepted, this));
  // A transport that could not adopt the socket leaves it to the caller.
  if (code != 0) socketTransport.reset();
  *status = code;
}

int CIpcTransport::OnTransportInitiateComplete(int) {
  const char* function = "CIpcTransport::OnTransportInitiateComplete";
  return logged(function, function, IPCTRANSPORT_ERROR_NOT_IMPLEMENTED);
}

int CIpcTransport::OnSocketWriteComplete(int, unsigned char*, uint32_t, void*) {
  const char* function = "CIpcTransport::OnSocketWriteComplete";
  return logged(function, function, IPCTRANSPORT_ERROR_NOT_IMPLEMENTED);
}

CIpcTransport::~CIpcTransport() {
  // The socket transport waits out its cancelled read, so the payload buffer
  // is no longer written when it is wiped.
  socketTransport.reset();
  outstandingPayload.reset();
  // Received message data, like every message buffer, is wiped before it goes.
  SecureZeroMemory(headerBuffer, sizeof headerBuffer);
}

int CIpcTransport::connectIpc(uint32_t contextIndex) {
  if (socketTransport) return IPCTRANSPORT_ERROR_TRANSPORT_ALREADY_IN_USE;
  if (!clientOwner) return IPCTRANSPORT_ERROR_NOT_PEER_TRANSPORT;
  const char* function = "CIpcTransport::connectIpc";
  int code = 0;
  const char* invoked = "CTcpTransport";
  socketTransport.reset(new CTcpTransport(&code, contextIndex, this));
  CIPAddr address;
  uint16_t port = 0;
  if (code == 0) {
    invoked = "CIPAddr::setIPAddress";
    code = address.setIPAddress(kDepotAddress);
  }
  if (code == 0) {
    invoked = "CIpcDepot::GetDepotPort";
    code = CIpcDepot::GetDepotPort(&port);
  }
  if (code == 0) {
    invoked = "CSocketTransport::connectTransport";
    code = socketTransport->connectTransport(address, port, 0, 0, L"", L"");
  }
  if (code == 0) {
    invoked = "CIpcTransport::initiateIpcReadsInternal";
    code = initiateIpcReadsInternal();
  }
  if (code == 0) return 0;
  logged(function, invoked, code);
  logged(function, "CIpcTransport::terminateIpcConnection", terminateIpcConnection());
  return code;
}

int CIpcTransport::initiateIpcReads() {
  if (!depotOwner) return IPCTRANSPORT_ERROR_NOT_DEPOT_TRANSPORT;
  return initiateIpcReadsInternal();
}

int CIpcTransport::postHeaderRead() {
  if (!socketTransport) return IPCTRANSPORT_ERROR_NOT_INITIALIZED;
  return socketTransport->readSocket(headerBuffer, kIpcHeaderLength, &headerRecord);
}

int CIpcTransport::initiateIpcReadsInternal() {
  int code = postHeaderRead();
  if (code == IPCTRANSPORT_ERROR_NOT_INITIALIZED) return code;
  return logged("CIpcTransport::initiateIpcReadsInternal", "CSocketTransport::readSocket", code);
}

int CIpcTransport::writeIpc(uint8_t* message) {
  const char* function = "CIpcTransport::writeIpc";
  if (!socketTransport) return IPCTRANSPORT_ERROR_NOT_INITIALIZED;
  if (!message) {
    logDebugMessage(function, SOURCE_LOCATION, 'E', "No message to send");
    return IPCTRANSPORT_ERROR_BAD_PARAMETER;
  }
  CIpcResponseInfo info = CIpcMessage::getResponseInfo(message);
  bool numbered = !CIpcMessage::getResponseFlag(message) && info.responseWord1 != 0;
  if (numbered) {
    CScopedManualLock hold(IpcTransportLock);
    info.responseWord2 = IpcSequenceNumber;
    setLittleEndian32(message + kResponseWord2Offset, info.responseWord2);
    pendingReplies.push_back(std::make_unique<CIpcResponseInfo>(info));
    // 0 stands for "not numbered", so the counter skips it when it wraps.
    IpcSequenceNumber = IpcSequenceNumber == 0xFFFFFFFF ? 1 : IpcSequenceNumber + 1;
  }
  int code = socketTransport->writeSocketBlocking(message, CIpcMessage::getMessageSize(message));
  if (code == 0) return 0;
  logged(function, "CSocketTransport::writeSocketBlocking", code);
  // A request that never left awaits no reply.
  if (numbered) logged(function, "CIpcTransport::verifyResponseInfo", verifyResponseInfo(info));
  return code;
}

int CIpcTransport::verifyResponseInfo(const CIpcResponseInfo& responseInfo) {
  for (auto it = pendingReplies.begin(); it != pendingReplies.end(); ++it) {
    // Word 3 is not compared: the depot rewrites it on the way.
    if ((*it)->responseWord1 == responseInfo.responseWord1 && (*it)->responseWord2 == responseInfo.responseWord2) {
      pendingReplies.erase(it);
      return 0;
    }
  }
  return IPCTRANSPORT_ERROR_RESPONSE_INFO_NOT_FOUND;
}

int CIpcTransport::sendBuilt(CIPCTLV& message, const char* function, const char* invoked) {
  CScopedIpcMessage buffer;
  int code = logged(function, invoked, message.getIpcMessage(buffer.outPointer()));
  if (code != 0) return code;
  return logged(function, "CSocketTransport::writeSocketBlocking",
                socketTransport->writeSocketBlocking(buffer.get(), CIpcMessage::getMessageSize(buffer.get())));
}

int CIpcTransport::negotiateMessageTypes(uint32_t requestedBitmap, const std::string& applicationName) {
  if (!socketTransport) return IPCTRANSPORT_ERROR_NOT_INITIALIZED;
  if (!clientOwner) return IPCTRANSPORT_ERROR_NOT_PEER_TRANSPORT;
  if (applicationName.empty()) return IPCTRANSPORT_ERROR_BAD_PARAMETER;
  const char* function = "CIpcTransport::negotiateMessageTypes";
  int code = 0;
  CMessageTypeBitmapTlv request(&code, requestedBitmap);
  if (logged(function, "CMessageTypeBitmapTlv", code) != 0) return code;
  code = logged(function, "CMessageTypeBitmapTlv::SetApplicationName", request.SetApplicationName(applicationName));
  if (code != 0) return code;
  // An elevated client is known to the depot by its privilege, not its process.
  uint32_t processId = IsRunningElevatedMode() ? 0 : GetCurrentProcessId();
  code = logged(function, "CMessageTypeBitmapTlv::SetPID", request.SetPID(processId));
  if (code != 0) return code;
  code = logged(function, "CMessageTypeBitmapTlv::SetAppOperatingMode", request.SetAppOperatingMode());
  if (code != 0) return code;
  code = sendBuilt(request, function, "CMessageTypeBitmapTlv::getIpcMessage");
  if (code == 0) negotiationPending = true;
  return code;
}

int CIpcTransport::sendMessageTypes(bool notification, uint32_t bitmap, const std::string& applicationName,
                                    uint32_t activeClientPolicy, uint32_t sameAppRegistrations) {
  if (!socketTransport) return IPCTRANSPORT_ERROR_NOT_INITIALIZED;
  if (!depotOwner) return IPCTRANSPORT_ERROR_NOT_DEPOT_TRANSPORT;
  const char* function = "CIpcTransport::sendMessageTypes";
  int code = 0;
  CMessageTypeBitmapTlv message(&code, bitmap);
  if (logged(function, "CMessageTypeBitmapTlv", code) != 0) return code;
  code = logged(function, "CMessageTypeBitmapTlv::SetNotificationFlag", message.SetNotificationFlag(notification));
  if (code != 0) return code;
  // The details are worth less than the answer: it goes without any that fail.
  if (!applicationName.empty())
    logged(function, "CMessageTypeBitmapTlv::SetApplicationName", message.SetApplicationName(applicationName));
  logged(function, "CMessageTypeBitmapTlv::SetActiveClientPolicy", message.SetActiveClientPolicy(activeClientPolicy));
  logged(function, "CMessageTypeBitmapTlv::SetNumSameAppRegistration",
         message.SetNumSameAppRegistration(sameAppRegistrations));
  return sendBuilt(message, function, "CMessageTypeBitmapTlv::getIpcMessage");
}

int CIpcTransport::terminateIpcConnection() {
  const char* function = "CIpcTransport::terminateIpcConnection";
  int result = 0;
  if (socketTransport) {
    // A connect that failed left nothing to close, and a peer that closed first hears nothing more.
    if (socketTransport->isConnected() && !peerClosed) {
      logDebugMessage(function, SOURCE_LOCATION, 'I', "Closing IPC connection with '%d'ms timeout for peer closure", 0);
      int code = 0;
      CIpcClosingTlv closing(&code);
      if (logged(function, "CIpcClosingTlv", code) == 0) sendBuilt(closing, function, "CIpcClosingTlv::getIpcMessage");
    }
    // Reports the read still out, whose payload record goes with it.
    result = logged(function, "CSocketTransport::terminateConnection", socketTransport->terminateConnection());
    socketTransport.reset();
  }
  grantedBitmap = 0;
  peerClosed = false;
  negotiationPending = false;
  headerRecord.reset();
  // The last header received (or a whole header-only message) stays out of
  // memory once the connection is gone.
  SecureZeroMemory(headerBuffer, sizeof headerBuffer);
  return result;
}

int CIpcTransport::OnSocketReadComplete(int status, unsigned char* buffer, uint32_t transferred, void* userData) {
  inRead = true;
  negotiationName.clear();
  negotiationPolicy = 0;
  negotiationCount = 0;
  auto* record = static_cast<CPacketMetaData*>(userData);
  bool payloadPosted = false;
  int result = status;
  if (result != 0) {
    if (result != SOCKETTRANSPORT_ERROR_TRANSPORT_TERMINATED)
      logged(kReadComplete, "CSocketTransport::readSocket", result);
  } else if (!record || !record->buffer() || !buffer) {
    logDebugMessage(kReadComplete, SOURCE_LOCATION, 'E', "Read completed without a read record or buffer");
    result = IPCTRANSPORT_ERROR_NULL_POINTER;
  } else {
    result = completeRead(record, transferred, &payloadPosted);
  }
  if (!payloadPosted) {
    // Only a record of ours that is not the header's is freed; a missing
    // one (or its missing buffer) is no reason to follow a null pointer.
    if (record && record != &headerRecord) {
      if (record == outstandingPayload.get())
        outstandingPayload.reset();
      else
        discardPayloadRecord(record);
    }
    headerRecord.reset();
    finishRead(result);
  }
  inRead = false;
  return 0;
}

int CIpcTransport::completeRead(CPacketMetaData* record, uint32_t transferred, bool* payloadPosted) {
  int code = logged(kReadComplete, "CPacketMetaData::addDataLength", record->addDataLength(transferred));
  if (code != 0) return GLOBAL_ERROR_BAD_PARAMETER;
  if (record->length() == kIpcHeaderLength) {
    if (record != &headerRecord) {
      logDebugMessage(kReadComplete, SOURCE_LOCATION, 'E', "Expected internal meta data buffer");
      return IPCTRANSPORT_ERROR_UNEXPECTED;
    }
    if (std::memcmp(headerBuffer, kMagic, sizeof kMagic) != 0) return IPCTRANSPORT_ERROR_BAD_ID_TAG;
    // Two 16-bit lengths: the sum is taken in 32 bits and may exceed 65535.
    uint32_t size = CIpcMessage::getMessageSize(headerBuffer);
    if (size > kIpcMaxLength) {
      logDebugMessage(kReadComplete, SOURCE_LOCATION, 'W', "Message too large (%u, maximum expected %u)", size,
                      kIpcMaxLength);
      return IPCTRANSPORT_ERROR_INVALID_MESSAGE_LENGTH;
    }
    if (size <= kIpcHeaderLength) return dispatchMessage(headerBuffer);
    code = logged(kReadComplete, "CIpcMessage::continueIpcRead", continueIpcRead());
    *payloadPosted = code == 0;
    return code;
  }
  uint32_t size = CIpcMessage::getMessageSize(record->buffer());
  if (record->length() < kIpcHeaderLength || record->length() != size) {
    logDebugMessage(kReadComplete, SOURCE_LOCATION, 'E', "Read ended with %u bytes of a %u-byte message",
                    record->length(), size);
    return record->length() < kIpcHeaderLength ? IPCTRANSPORT_ERROR_TOO_FEW_BYTES_READ
                                                : IPCTRANSPORT_ERROR_MISMATCHED_BYTES_READ;
  }
  return dispatchMessage(record->buffer());
}

void CIpcTransport::finishRead(int result) {
  if (result == 0) {
    int code = logged(kReadComplete, "CSocketTransport::readSocket", postHeaderRead());
    if (code != 0 && owner) owner->OnIpcMessageReceived(code, nullptr, tracker);
    return;
  }
  // The socket transport's own termination: whoever terminated knows.
  if (result == SOCKETTRANSPORT_ERROR_TRANSPORT_TERMINATED) return;
  if (negotiationPending) {
    negotiationPending = false;
    if (clientOwner)
      clientOwner->OnNegotiateMessageTypesComplete(result, 0, negotiationName, negotiationPolicy, negotiationCount,
                                                   tracker);
    return;
  }
  if (owner) owner->OnIpcMessageReceived(result, nullptr, tracker);
}

int CIpcTransport::continueIpcRead() {
  const char* function = "CIpcTransport::continueIpcRead";
  if (!socketTransport) return IPCTRANSPORT_ERROR_NOT_INITIALIZED;
  uint32_t size = CIpcMessage::getMessageSize(headerBuffer);
  CScopedIpcMessage message;
  int code = logged(function, "CIpcMessage::buildIpcMessage",
                    CIpcMessage::buildIpcMessage(headerBuffer, size, message.outPointer()));
  if (code != 0) return code;
  std::unique_ptr<CPacketMetaData> record(new CPacketMetaData(&code, message.get(), size));
  // The header is in the buffer already.
  if (code == 0) code = record->addDataLength(kIpcHeaderLength);
  if (logged(function, "CPacketMetaData", code) != 0) return GLOBAL_ERROR_BAD_PARAMETER;
  code = logged(function, "CSocketTransport::readSocket",
                socketTransport->readSocket(message.get() + kIpcHeaderLength, size - kIpcHeaderLength, record.get()));
  if (code != 0) return code;
  message.release();
  outstandingPayload.reset(record.release());
  return 0;
}

int CIpcTransport::dispatchMessage(uint8_t* message) {
  uint32_t id = CIpcMessage::getMessageId(message);
  if (id == kMessageTypeBitmapMessage.id) return dispatchMessageTypes(message);
  if (id == kClosingMessage.id) {
    peerClosed = true;
    return IPCTRANSPORT_ERROR_PEER_SHUTTING_DOWN;
  }
  if (CIpcMessage::getResponseFlag(message)) return dispatchReply(message);
  if (owner) owner->OnIpcMessageReceived(0, message, tracker);
  return 0;
}

int CIpcTransport::dispatchMessageTypes(uint8_t* message) {
  int code = 0;
  CMessageTypeBitmapTlv received(&code, message);
  if (logged(kReadComplete, "CMessageTypeBitmapTlv", code) != 0) return code;
  uint32_t bitmap = 0;
  code = logged(kReadComplete, "CMessageTypeBitmapTlv::GetMessageTypeBitmap", received.GetMessageTypeBitmap(&bitmap));
  if (code != 0) return code;
  // Each value read stays in the members: a failure later reports what was read.
  std::string name;
  code = logged(kReadComplete, "CMessageTypeBitmapTlv::getApplicationName",
                optionalAttribute(received.GetApplicationName(&name)));
  if (code != 0) return code;
  negotiationName = name;
  uint32_t value = 0;
  code = logged(kReadComplete, "CMessageTypeBitmapTlv::GetActiveClientPolicy",
                optionalAttribute(received.GetActiveClientPolicy(&value)));
  if (code != 0) return code;
  negotiationPolicy = value;
  bool notification = false;
  code = logged(kReadComplete, "CMessageTypeBitmapTlv::GetNotificationFlag",
                optionalAttribute(received.GetNotificationFlag(&notification)));
  if (code != 0) return code;
  value = 0;
  code = logged(kReadComplete, "CMessageTypeBitmapTlv::GetNumSameAppRegistration",
                optionalAttribute(received.GetNumSameAppRegistration(&value)));
  if (code != 0) return code;
  negotiationCount = value;
  if (notification) {
    if (clientOwner)
      clientOwner->OnBitmapMessageNotification(bitmap, negotiationName, tracker);
    else
      logDebugMessage(kReadComplete, SOURCE_LOCATION, 'E', "Bitmap message notification received by a Depot transport");
    return 0;
  }
  grantedBitmap = bitmap;
  negotiationPending = false;
  if (clientOwner)
    clientOwner->OnNegotiateMessageTypesComplete(0, bitmap, negotiationName, negotiationPolicy, negotiationCount,
                                                 tracker);
  else if (depotOwner)
    depotOwner->OnNegotiateMessageTypesRequest(message, tracker);
  return 0;
}

int CIpcTransport::dispatchReply(uint8_t* message) {
  CIpcResponseInfo info = CIpcMessage::getResponseInfo(message);
  if (logged(kReadComplete, "CIpcTransport::verifyResponseInfo", verifyResponseInfo(info)) != 0) return 0;
  if (info.responseWord1 == kReplyToOwner) {
    if (owner) owner->OnIpcMessageReceived(0, message, tracker);
    return 0;
  }
  // No requester of this library registers a response handler, and a token
  // is never taken for a pointer: the reply has nobody to go to.
  logDebugMessage(kReadComplete, SOURCE_LOCATION, 'E', "No response handler for reply token 0x%08X; reply dropped",
                  info.responseWord1);
  return 0;
}

void CIpcTransport::discardPayloadRecord(CPacketMetaData* record) {
  if (!record) return;
  CIpcMessage::destroyIpcMessage(record->buffer());
  delete record;
}
