// The server side of the local IPC protocol: it listens on 127.0.0.1 at the
// depot port, keeps one tracker per accepted connection, hands each message
// to the handler registered for its type, answers what no handler takes with
// an acknowledgement, and decides message-type negotiations between the
// connected applications. Runs on the thread of its execution context.
//
//   CIpcDepot* depot = nullptr;
//   CIpcDepot::createInstance(0, &depot);      // listening, one use
//   depot->registerMessageTypeHandler(3, &handler);
//   ...waits of context 0 deliver accepts and messages...
//   CIpcDepot::releaseInstance(depot);
#pragma once

#include "vpn/include/IPCTransport.h"
#include "vpn/include/TcpListenTransport.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

class CMessageTypeBitmapTlv;

// One accepted connection of the depot.
class CIpcTransportTracker {
 public:
  CIpcTransportTracker(int* status, IIpcTransportDepotCB* depot, const CAcceptedSocketInfo& accepted,
                       uint32_t trackerId);
  virtual ~CIpcTransportTracker() = default;
  CIpcTransportTracker(const CIpcTransportTracker&) = delete;
  CIpcTransportTracker& operator=(const CIpcTransportTracker&) = delete;

  std::unique_ptr<CIpcTransport> transport;
  uint32_t grantedBitmap = 0;
  std::string applicationName;  // from the connection's first negotiation
  bool markedForDeletion = false;
  uint32_t trackerId = 0;  // stamped into response word 3 of its requests
};

// The handler of one message type.
class IIpcMessageTypeCB {
 public:
  // The booleans describe the sender's grant; set *respondIncapable when the
  // message cannot be served.
  virtual void OnMessageTypeReceived(uint8_t* message, bool hasExclusive, bool isFullClient, bool hasManagementApp,
                                     bool* respondIncapable) = 0;
  virtual void OnExclusiveTypeGranted(CMessageTypeBitmapTlv& negotiation) = 0;
  virtual void OnExclusiveTypeReleased() = 0;  // not called by the depot
  virtual void OnManagementAppGranted(CMessageTypeBitmapTlv& negotiation) = 0;
  virtual void OnManagementAppReleased() = 0;  // not called by the depot
  virtual void QueryActiveClientPolicy(uint32_t* policy) = 0;
  virtual ~IIpcMessageTypeCB() = default;
};

class CIpcDepot : public IListenSocketTransportCB, public IIpcTransportDepotCB {
 public:
  using CIpcTransportTracker = ::CIpcTransportTracker;

  // The depot's TCP port, 62522, for both sides; always 0.
  static int GetDepotPort(uint16_t* port);

  int OnTransportInitiateComplete(int status) override;
  int OnSocketReadComplete(int status, unsigned char* buffer, uint32_t transferred, void* userData) override;
  int OnSocketWriteComplete(int status, unsigned char* buffer, uint32_t transferred, void* userData) override;
  ~CIpcDepot() override;
  int OnSocketAcceptComplete(int status, CAcceptedSocketInfo* info) override;

  void OnIpcMessageReceived(int status, uint8_t* message, CIpcTransportTracker* tracker) override;
  void OnNegotiateMessageTypesRequest(uint8_t* message, CIpcTransportTracker* tracker) override;

  // The process's depot, built in the execution context and listening, with
  // one use; IPCDEPOT_ERROR_INSTANCE_ALREADY_EXISTS while one is registered.
  static int createInstance(uint32_t contextIndex, CIpcDepot** out);
  // One more use of the registered depot; IPCDEPOT_ERROR_NO_INSTANCE when none.
  static int acquireInstance(CIpcDepot** out);
  // Gives up one use; the depot goes with its last one.
  static void releaseInstance(CIpcDepot* depot);

  // IPCDEPOT_ERROR_CB_ALREADY_REGISTERED_FOR_MESSAGE_TYPE when the type has an entry.
  int registerMessageTypeHandler(int messageType, IIpcMessageTypeCB* handler);
  int removeMessageTypeHandler(int messageType);

  int sendIncapableResponse(uint8_t* message, CIpcTransportTracker* tracker);
  int markTransportForDeletion(CIpcTransportTracker* tracker);
  void notifyTransportsOfNegotiation(CIpcTransportTracker* tracker);

 protected:
  explicit CIpcDepot(uint32_t contextIndex);
  // A listening transport in the depot's context, listening on the depot port.
  int startListening(CIPAddr& address);
  // Listens on the depot port with the depot's backlog; a failure is logged under `function`.
  int listenOnDepotPort(CIPAddr& address, const char* function);
  // After an aborted accept: listening closed and opened again, under IpcDepotLock.
  void reopenListening();
  // Terminates and destroys marked trackers whose transport is not inside a read.
  void reapMarkedTrackers();
  bool isTracked(const CIpcTransportTracker* tracker) const;

  std::unique_ptr<CTcpListenTransport> listeningTransport;
  uint32_t nextTrackerId = 1;
  std::string unusedText;
  std::list<std::unique_ptr<CIpcTransportTracker>> trackers;
  std::map<int, IIpcMessageTypeCB*> handlers;
  uint32_t contextIndex = 0;
};
