#include <winsock2.h>
#include <windows.h>

#include "vpn/include/IPCDepot.h"

#include "logging/DebugLog.h"
#include "logging/ErrorNames.h"
#include "vpn/Common/TLV/MessageTypeBitmapTlv.h"
#include "vpn/Common/Utility/Globals.h"
#include "vpn/Common/Utility/ipaddr.h"

namespace {

constexpr uint16_t kDepotPort = 62522;
constexpr int kListenBacklog = 5;
constexpr const char* kLoopbackAddress = "127.0.0.1";

// Message-type bits with rules here.
constexpr uint32_t kExclusiveType = 0x4;        // bit 2: one live holder, the first granted
constexpr uint32_t kManagementApp = 0x800;      // bit 11: one live holder, a second request discarded
constexpr uint32_t kFullClientTypes = 0x1018;   // bits 3, 4, 12: needed for bits 2 and 11
constexpr uint32_t kDiminishedType = 0x1000;    // bit 12: lost with a refused bit 2
constexpr uint32_t kFullClientBitmap = 0x519;   // what a handler is told as "full client"

constexpr uint32_t kResponseWord3Offset = 20;

// The depot registered for the process and its uses, under IpcDepotLock.
CIpcDepot* RegisteredDepot = nullptr;
uint32_t RegisteredDepotUses = 0;

bool hasAll(uint32_t bitmap, uint32_t bits) { return (bitmap & bits) == bits; }

void writeResponseWord3(uint8_t* message, uint32_t value) {
  for (uint32_t i = 0; i < 4; ++i) message[kResponseWord3Offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

CIpcTransportTracker::CIpcTransportTracker(int* status, IIpcTransportDepotCB* depot,
                                           const CAcceptedSocketInfo& accepted, uint32_t trackerId)
    : trackerId(trackerId) {
  if (!depot) {
    *status = IPCDEPOT_ERROR_BAD_PARAMETER;
    return;
  }
  int code = 0;
  transport.reset(new CIpcTransport(&code, accepted, depot, this));
  if (code != 0)
    logDebugReturnCode("CIpcDepot::CIpcTransportTracker::CIpcTransportTracker", SOURCE_LOCATION, 'E', "CIpcTransport",
                       code, nullptr, nullptr);
  *status = code;
}

int CIpcDepot::GetDepotPort(uint16_t* port) {
  *port = kDepotPort;
  return 0;
}

CIpcDepot::CIpcDepot(uint32_t contextIndex) : contextIndex(contextIndex) {}

CIpcDepot::~CIpcDepot() {
  CScopedManualLock hold(IpcDepotLock);
  listeningTransport.reset();
  reapMarkedTrackers();
  trackers.clear();
}

int CIpcDepot::createInstance(uint32_t contextIndex, CIpcDepot** out) {
  const char* function = "CIpcDepot::createInstance";
  if (!out) return IPCDEPOT_ERROR_BAD_PARAMETER;
  CScopedManualLock hold(IpcDepotLock);
  if (RegisteredDepot) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CIpcDepot::createInstance",
                       IPCDEPOT_ERROR_INSTANCE_ALREADY_EXISTS, nullptr, nullptr);
    return IPCDEPOT_ERROR_INSTANCE_ALREADY_EXISTS;
  }
  std::unique_ptr<CIpcDepot> depot(new CIpcDepot(contextIndex));
  CIPAddr address;
  int status = address.setIPAddress(kLoopbackAddress);
  if (status != 0) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CIPAddr::setIPAddress", status, nullptr, nullptr);
    return status;
  }
  status = depot->startListening(address);
  if (status != 0) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CIpcDepot::startListening", status, nullptr, nullptr);
    return status;
  }
  RegisteredDepot = depot.release();
  RegisteredDepotUses = 1;
  *out = RegisteredDepot;
  return 0;
}

int CIpcDepot::acquireInstance(CIpcDepot** out) {
  if (!out) return IPCDEPOT_ERROR_BAD_PARAMETER;
  CScopedManualLock hold(IpcDepotLock);
  if (!RegisteredDepot) {
    logDebugReturnCode("CIpcDepot::acquireInstance", SOURCE_LOCATION, 'E', "CIpcDepot::acquireInstance",
                       IPCDEPOT_ERROR_NO_INSTANCE, nullptr, nullptr);
    return IPCDEPOT_ERROR_NO_INSTANCE;
  }
  ++RegisteredDepotUses;
  *out = RegisteredDepot;
  return 0;
}

void CIpcDepot::releaseInstance(CIpcDepot* depot) {
  if (!depot) return;
  {
    CScopedManualLock hold(IpcDepotLock);
    if (depot == RegisteredDepot) {
      if (--RegisteredDepotUses > 0) return;
      RegisteredDepot = nullptr;
    }
  }
  delete depot;
}

int CIpcDepot::startListening(CIPAddr& address) {
  int status = 0;
  listeningTransport.reset(new CTcpListenTransport(&status, contextIndex, this));
  if (status != 0) {
    logDebugReturnCode("CIpcDepot::startListening", SOURCE_LOCATION, 'E', "CTcpListenTransport", status, nullptr,
                       nullptr);
    return status;
  }
  return listenOnDepotPort(address, "CIpcDepot::startListening");
}

int CIpcDepot::listenOnDepotPort(CIPAddr& address, const char* function) {
  uint16_t port = 0;
  GetDepotPort(&port);
  int status = listeningTransport->initiateListening(address, port, kListenBacklog);
  if (status != 0)
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CTcpListenTransport::initiateListening", status, nullptr,
                       nullptr);
  return status;
}

int CIpcDepot::registerMessageTypeHandler(int messageType, IIpcMessageTypeCB* handler) {
  if (handlers.count(messageType) != 0) {
    logDebugReturnCode("CIpcDepot::registerMessageTypeHandler", SOURCE_LOCATION, 'E',
                       "CIpcDepot::registerMessageTypeHandler", IPCDEPOT_ERROR_CB_ALREADY_REGISTERED_FOR_MESSAGE_TYPE,
                       nullptr, "message type %d", messageType);
    return IPCDEPOT_ERROR_CB_ALREADY_REGISTERED_FOR_MESSAGE_TYPE;
  }
  handlers[messageType] = handler;
  return 0;
}

int CIpcDepot::removeMessageTypeHandler(int messageType) {
  if (handlers.erase(messageType) == 0) {
    logDebugReturnCode("CIpcDepot::removeMessageTypeHandler", SOURCE_LOCATION, 'E',
                       "CIpcDepot::removeMessageTypeHandler", IPCDEPOT_ERROR_BAD_PARAMETER, nullptr,
                       "no handler registered for message type %d", messageType);
    return IPCDEPOT_ERROR_BAD_PARAMETER;
  }
  return 0;
}

// The listening socket carries no data and connects nothing: these never come.
int CIpcDepot::OnTransportInitiateComplete(int) {
  logDebugReturnCode("CIpcDepot::OnTransportInitiateComplete", SOURCE_LOCATION, 'E',
                     "CIpcDepot::OnTransportInitiateComplete", IPCDEPOT_ERROR_NOT_IMPLEMENTED, nullptr, nullptr);
  return IPCDEPOT_ERROR_NOT_IMPLEMENTED;
}

int CIpcDepot::OnSocketReadComplete(int, unsigned char*, uint32_t, void*) {
  logDebugReturnCode("CIpcDepot::OnSocketReadComplete", SOURCE_LOCATION, 'E', "CIpcDepot::OnSocketReadComplete",
                     IPCDEPOT_ERROR_NOT_IMPLEMENTED, nullptr, nullptr);
  return IPCDEPOT_ERROR_NOT_IMPLEMENTED;
}

int CIpcDepot::OnSocketWriteComplete(int, unsigned char*, uint32_t, void*) {
  logDebugReturnCode("CIpcDepot::OnSocketWriteComplete", SOURCE_LOCATION, 'E', "CIpcDepot::OnSocketWriteComplete",
                     IPCDEPOT_ERROR_NOT_IMPLEMENTED, nullptr, nullptr);
  return IPCDEPOT_ERROR_NOT_IMPLEMENTED;
}

void CIpcDepot::reapMarkedTrackers() {
  for (auto it = trackers.begin(); it != trackers.end();) {
    CIpcTransport& transport = *(*it)->transport;
    // A transport inside its read completion is still on the stack: it goes next time.
    if (!(*it)->markedForDeletion || transport.isInRead()) {
      ++it;
      continue;
    }
    int code = transport.terminateIpcConnection();
    if (code != 0)
      logDebugReturnCode("CIpcDepot::reapMarkedTrackers", SOURCE_LOCATION, 'E', "CIpcTransport::terminateIpcConnection",
                         code, nullptr, nullptr);
    it = trackers.erase(it);
  }
}

// An aborted accept can leave the listening socket unusable: it is made anew.
void CIpcDepot::reopenListening() {
  const char* function = "CIpcDepot::OnSocketAcceptComplete";
  CScopedManualLock hold(IpcDepotLock);
  CIPAddr address;
  int code = address.setIPAddress(kLoopbackAddress);
  if (code != 0) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CIPAddr::setIPAddress", code, nullptr, nullptr);
    return;
  }
  code = listeningTransport->terminateListening();
  if (code != 0) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CTcpListenTransport::terminateListening", code, nullptr,
                       nullptr);
    return;
  }
  listenOnDepotPort(address, function);
}

int CIpcDepot::OnSocketAcceptComplete(int status, CAcceptedSocketInfo* info) {
  const char* function = "CIpcDepot::OnSocketAcceptComplete";
  reapMarkedTrackers();
  if (status != 0) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CTcpListenTransport::OnSocketAcceptComplete", status, nullptr,
                       nullptr);
    if (listeningTransport && info->lastError == WSAECONNABORTED) reopenListening();
    return status;
  }
  int code = 0;
  std::unique_ptr<CIpcTransportTracker> tracker(new CIpcTransportTracker(&code, this, *info, nextTrackerId));
  if (code != 0) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CIpcTransportTracker", code, nullptr, nullptr);
    return code;
  }
  nextTrackerId = nextTrackerId == 0xFFFFFFFFu ? 1 : nextTrackerId + 1;
  CIpcTransportTracker* added = tracker.get();
  trackers.push_back(std::move(tracker));
  code = added->transport->initiateIpcReads();
  if (code == 0) return 0;
  logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CIpcTransport::initiateIpcReads", code, nullptr, nullptr);
  code = markTransportForDeletion(added);
  if (code != 0)
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CIpcDepot::markTransportForDeletion", code, nullptr, nullptr);
  return code;
}

void CIpcDepot::OnIpcMessageReceived(int status, uint8_t* message, CIpcTransportTracker* tracker) {
  const char* function = "CIpcDepot::OnIpcMessageReceived";
  if (status != 0) {
    if (status != IPCTRANSPORT_ERROR_PEER_SHUTTING_DOWN)
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CIpcTransport::OnSocketReadComplete", status, nullptr,
                         "remote peer: %s", tracker->applicationName.c_str());
    int code = markTransportForDeletion(tracker);
    if (code != 0)
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CIpcDepot::markTransportForDeletion", code, nullptr, nullptr);
    return;
  }
  int type = static_cast<int>(CIpcMessage::getMessageType(message));
  int id = static_cast<int>(CIpcMessage::getMessageId(message));
  if (!isTracked(tracker)) {
    logDebugMessage(function, SOURCE_LOCATION, 'E',
                    "Unable to validate the IPC transport. IPC message type %d, ID %d, discarded.", type, id);
    return;
  }
  if (!CIpcMessage::getResponseFlag(message) && CIpcMessage::getResponseInfo(message).responseWord1 != 0)
    writeResponseWord3(message, tracker->trackerId);
  auto entry = handlers.find(type);
  if (entry == handlers.end()) {
    logDebugMessage(function, SOURCE_LOCATION, 'W',
                    "No handler registered for message type %d, ID %d, responding with incapable message.", type, id);
  } else if (!entry->second) {
    logDebugMessage(function, SOURCE_LOCATION, 'E',
                    "Registered callback address for message type %d, ID %d, is NULL, responding with incapable "
                    "message.",
                    type, id);
  } else {
    uint32_t granted = tracker->grantedBitmap;
    bool respondIncapable = false;
    entry->second->OnMessageTypeReceived(message, (granted & kExclusiveType) != 0, granted == kFullClientBitmap,
                                         (granted & kManagementApp) != 0, &respondIncapable);
    if (!respondIncapable) return;
  }
  int code = sendIncapableResponse(message, tracker);
  if (code != 0)
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CIpcDepot::sendIncapableResponse", code, nullptr, nullptr);
}

int CIpcDepot::sendIncapableResponse(uint8_t* message, CIpcTransportTracker* tracker) {
  const char* function = "CIpcDepot::sendIncapableResponse";
  int status = 0;
  CAcknowledge acknowledge(&status, CIpcMessage::getResponseInfo(message));
  if (status != 0) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CAcknowledge", status, nullptr, nullptr);
    return status;
  }
  status = acknowledge.setAckValue(CIpcMessage::getMessageId(message));
  if (status != 0) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CAcknowledge::setAckValue", status, nullptr, nullptr);
    return status;
  }
  CScopedIpcMessage reply;
  status = acknowledge.getIpcMessage(reply.outPointer());
  if (status != 0) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CAcknowledge::getIpcMessage", status, nullptr, nullptr);
    return status;
  }
  status = tracker->transport->writeIpc(reply.get());
  if (status == 0) return 0;
  logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CIpcTransport::writeIpc", status, nullptr, nullptr);
  // A send that would block may still go later; any other failure ends the connection.
  if (status == SOCKETTRANSPORT_ERROR_WRITE_WOULD_BLOCK) return status;
  int code = markTransportForDeletion(tracker);
  if (code != 0)
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CIpcDepot::markTransportForDeletion", code, nullptr, nullptr);
  return code;
}

void CIpcDepot::OnNegotiateMessageTypesRequest(uint8_t* message, CIpcTransportTracker* tracker) {
  const char* function = "CIpcDepot::OnNegotiateMessageTypesRequest";
  bool answered = [&]() -> bool {
    int status = 0;
    CMessageTypeBitmapTlv request(&status, message);
    if (status != 0) {
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CMessageTypeBitmapTlv", status, nullptr, nullptr);
      return false;
    }
    uint32_t requested = 0;
    status = request.GetMessageTypeBitmap(&requested);
    if (status != 0) {
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CMessageTypeBitmapTlv::GetMessageTypeBitmap", status,
                         nullptr, nullptr);
      return false;
    }
    std::string name;
    status = request.GetApplicationName(&name);
    if (status != 0 && status != TLV_ERROR_NO_ATTRIBUTE) {
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CMessageTypeBitmapTlv::GetApplicationName", status,
                         nullptr, nullptr);
      return false;
    }

    bool found = false;
    uint32_t sameName = 0;
    std::string holder;
    for (const auto& entry : trackers) {
      const CIpcTransportTracker& other = *entry;
      if (other.markedForDeletion) continue;
      if (&other == tracker) {
        found = true;
        continue;
      }
      if (other.applicationName == name) ++sameName;
      if (other.grantedBitmap & kExclusiveType) {
        holder = other.applicationName;
        if (requested & kExclusiveType) {
          logDebugMessage(function, SOURCE_LOCATION, 'W', "Negotiation by '%s' diminished due to '%s'", name.c_str(),
                          holder.c_str());
          requested &= ~kDiminishedType;
        }
        requested &= ~kExclusiveType;
      }
      if (other.grantedBitmap & requested & kManagementApp) {
        logDebugMessage(function, SOURCE_LOCATION, 'E',
                        "A management app is already registered. Message type negotiation request discarded");
        return false;
      }
    }
    if (!found) {
      logDebugMessage(function, SOURCE_LOCATION, 'E',
                      "Unable to validate the IPC transport. Message type negotiation request discarded");
      return false;
    }

    uint32_t grant = requested;
    if ((grant & kExclusiveType) && !hasAll(grant, kFullClientTypes)) grant &= ~kExclusiveType;
    if ((grant & kManagementApp) && !hasAll(grant, kFullClientTypes)) grant &= ~kManagementApp;

    auto entry = handlers.find(static_cast<int>(CIpcMessage::getMessageType(message)));
    IIpcMessageTypeCB* handler = entry == handlers.end() ? nullptr : entry->second;
    uint32_t policy = 0;
    if (handler) handler->QueryActiveClientPolicy(&policy);

    tracker->grantedBitmap = grant;
    if (tracker->applicationName.empty()) tracker->applicationName = name;
    notifyTransportsOfNegotiation(tracker);

    status = tracker->transport->sendMessageTypes(false, grant, holder, policy, sameName);
    if (status != 0) {
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CIpcTransportTracker::sendMessageTypes", status, nullptr,
                         nullptr);
      return false;
    }
    if (handler && (grant & kExclusiveType)) handler->OnExclusiveTypeGranted(request);
    if (handler && (grant & kManagementApp)) handler->OnManagementAppGranted(request);
    return true;
  }();
  if (answered) return;
  int code = markTransportForDeletion(tracker);
  if (code != 0)
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "CIpcDepot::markTransportForDeletion", code, nullptr, nullptr);
}

void CIpcDepot::notifyTransportsOfNegotiation(CIpcTransportTracker* tracker) {
  for (const auto& entry : trackers) {
    CIpcTransportTracker& other = *entry;
    if (other.markedForDeletion || &other == tracker || other.grantedBitmap == 0) continue;
    int status = other.transport->sendMessageTypes(true, tracker->grantedBitmap, tracker->applicationName, 0, 0);
    if (status != 0)
      logDebugReturnCode("CIpcDepot::notifyTransportsOfNegotiation", SOURCE_LOCATION, 'E',
                         "CIpcTransportTracker::sendMessageTypes", status, nullptr, nullptr);
  }
}

int CIpcDepot::markTransportForDeletion(CIpcTransportTracker* tracker) {
  if (!isTracked(tracker)) return IPCDEPOT_ERROR_UNKNOWN_TRANSPORT;
  tracker->markedForDeletion = true;
  return 0;
}

bool CIpcDepot::isTracked(const CIpcTransportTracker* tracker) const {
  for (const auto& entry : trackers)
    if (entry.get() == tracker) return true;
  return false;
}
