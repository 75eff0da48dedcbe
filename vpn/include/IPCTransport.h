// One connection of the local IPC protocol over a TCP socket transport: it
// frames messages as a 26-byte header and a payload, reads continuously,
// numbers the requests that expect a reply and matches every reply against
// them, carries the message-type negotiation and closes with the closing
// message unless the peer closed first. Everything runs on the thread that
// services the socket transport's execution context.
//
// Client side:
//   int status = 0;
//   CIpcTransport transport(&status, &clientOwner);
//   transport.connectIpc(0);                       // first header read posted
//   transport.negotiateMessageTypes(bitmap, "app"); // answer through the owner
//   transport.writeIpc(request);
//   transport.terminateIpcConnection();
// Depot side:
//   CIpcTransport transport(&status, acceptedInfo, &depot, tracker);
//   transport.initiateIpcReads();
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "vpn/Common/IPC/IPCMessage.h"
#include "vpn/Common/TLV/IPCTLV.h"
#include "vpn/Common/TLV/IpcResponseInfo.h"
#include "vpn/Common/Utility/ManualLock.h"
#include "vpn/include/SocketTransport.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>

// The depot's record of one accepted connection (CIpcDepot::CIpcTransportTracker,
// defined with the depot). Client-side transports pass null for it.
class CIpcTransportTracker;

class IIpcTransportBaseCB {
 public:
  // A message (valid only during the call) with status 0, or a failure with
  // a null message, after which the transport reads no more.
  virtual void OnIpcMessageReceived(int status, uint8_t* message, CIpcTransportTracker* tracker) = 0;
  virtual ~IIpcTransportBaseCB() = default;
};

class IIpcTransportCB : public IIpcTransportBaseCB {
 public:
  virtual void OnNegotiateMessageTypesComplete(int status, uint32_t grantedBitmap, const std::string& applicationName,
                                               uint32_t activeClientPolicy, uint32_t sameAppRegistrations,
                                               CIpcTransportTracker* tracker) = 0;
  virtual void OnBitmapMessageNotification(uint32_t bitmap, const std::string& applicationName,
                                           CIpcTransportTracker* tracker) = 0;
};

class IIpcTransportDepotCB : public IIpcTransportBaseCB {
 public:
  virtual void OnNegotiateMessageTypesRequest(uint8_t* message, CIpcTransportTracker* tracker) = 0;
};

// The next request sequence number of the process (never 0), taken under
// IpcTransportLock. Reachable from tests through this declaration.
extern uint32_t IpcSequenceNumber;

class CIpcTransport : public ISocketTransportCB {
 public:
  // Client side: `owner` is owner and client owner; no socket yet.
  CIpcTransport(int* status, IIpcTransportCB* owner);
  // Depot side: a TCP socket transport over the accepted socket; no read yet.
  CIpcTransport(int* status, const CAcceptedSocketInfo& accepted, IIpcTransportDepotCB* owner, CIpcTransportTracker* tracker);
  CIpcTransport(const CIpcTransport&) = delete;
  CIpcTransport& operator=(const CIpcTransport&) = delete;

  int OnTransportInitiateComplete(int status) override;
  int OnSocketReadComplete(int status, unsigned char* buffer, uint32_t transferred, void* userData) override;
  int OnSocketWriteComplete(int status, unsigned char* buffer, uint32_t transferred, void* userData) override;
  // Destroys the socket transport without a closing message (owners
  // terminate first), then a payload read still out and the pending replies.
  ~CIpcTransport() override;

  int connectIpc(uint32_t contextIndex);
  int initiateIpcReads();
  int writeIpc(uint8_t* message);
  int negotiateMessageTypes(uint32_t requestedBitmap, const std::string& applicationName);
  int sendMessageTypes(bool notification, uint32_t bitmap, const std::string& applicationName,
                       uint32_t activeClientPolicy, uint32_t sameAppRegistrations);
  // Closing message unless the peer closed, then the socket goes; the
  // pending replies stay and the transport may connect again.
  int terminateIpcConnection();
  // Unlinks and destroys the first pending reply with equal words 1 and 2.
  int verifyResponseInfo(const CIpcResponseInfo& responseInfo);

  bool isInRead() const { return inRead; }
  bool hasPeerClosed() const { return peerClosed; }
  uint32_t getGrantedBitmap() const { return grantedBitmap; }
  size_t pendingReplyCount() const { return pendingReplies.size(); }

 protected:
  int initiateIpcReadsInternal();
  // The 26-byte header read, unlogged.
  int postHeaderRead();
  // A successful read into a record with a buffer: counts the bytes, checks
  // the header or the whole message and dispatches it; *payloadPosted when a
  // header started the read of its payload instead.
  int completeRead(CPacketMetaData* record, uint32_t transferred, bool* payloadPosted);
  // After a read completion: the next header read after 0, nothing after the
  // socket transport's termination, else the owner is told once.
  void finishRead(int result);
  int continueIpcRead();
  // Step 6 of a read completion: hands one whole message to its receiver.
  int dispatchMessage(uint8_t* message);
  int dispatchMessageTypes(uint8_t* message);
  int dispatchReply(uint8_t* message);
  // Wipes and frees a payload read record and its buffer.
  static void discardPayloadRecord(CPacketMetaData* record);
  struct PayloadRecordDeleter {
    void operator()(CPacketMetaData* record) const { discardPayloadRecord(record); }
  };
  // Sends a built message-type message; the buffer is wiped and freed.
  int sendBuilt(CIPCTLV& message, const char* function, const char* invoked);

  std::unique_ptr<CTcpTransport> socketTransport;
  IIpcTransportBaseCB* owner = nullptr;
  IIpcTransportCB* clientOwner = nullptr;
  IIpcTransportDepotCB* depotOwner = nullptr;
  uint32_t grantedBitmap = 0;
  CIpcTransportTracker* tracker = nullptr;
  uint8_t headerBuffer[kIpcHeaderLength] = {};
  CPacketMetaData headerRecord;
  bool peerClosed = false;
  bool negotiationPending = false;
  bool inRead = false;
  std::list<std::unique_ptr<CIpcResponseInfo>> pendingReplies;
  // The payload read now posted, if any, with its buffer: wiped and freed
  // when the read ends, or by the destructor when the socket goes first.
  std::unique_ptr<CPacketMetaData, PayloadRecordDeleter> outstandingPayload;
  // What a failure seen while a negotiation is pending reports.
  std::string negotiationName;
  uint32_t negotiationPolicy = 0;
  uint32_t negotiationCount = 0;
};
