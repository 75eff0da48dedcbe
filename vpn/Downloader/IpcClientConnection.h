// The client end of one local IPC connection to the tunnel agent's depot:
// connects at construction, optionally negotiates the message types it
// wants, then sends one request at a time and waits for its answer. Every
// wait drives the execution context it was given, so that the transport's
// read completions arrive as calls of this object's callbacks, on the
// calling thread.
//
//   int status = 0;
//   CIpcClientConnection connection(&status, 0, 0, L"vpninstall");
//   if (status == 0) status = connection.doRequestAck(request, &state);
#pragma once

#include "vpn/include/IPCTransport.h"

#include <cstdint>
#include <memory>
#include <string>

// The state of the user tunnel as the tunnel agent reports it.
typedef uint32_t TunnelState;

class CIpcClientConnection : public IIpcTransportCB {
 public:
  // Connects to the depot; a non-zero bitmap is negotiated within 10 s. A
  // connection whose status is not 0 is closed already.
  CIpcClientConnection(int* status, uint32_t messageTypes, uint32_t contextIndex, std::wstring applicationName);
  CIpcClientConnection(const CIpcClientConnection&) = delete;
  CIpcClientConnection& operator=(const CIpcClientConnection&) = delete;

  void OnIpcMessageReceived(int status, uint8_t* message, CIpcTransportTracker* tracker) override;
  ~CIpcClientConnection() override;
  void OnNegotiateMessageTypesComplete(int status, uint32_t grantedBitmap, const std::string& applicationName,
                                       uint32_t activeClientPolicy, uint32_t sameAppRegistrations,
                                       CIpcTransportTracker* tracker) override;
  void OnBitmapMessageNotification(uint32_t bitmap, const std::string& applicationName,
                                   CIpcTransportTracker* tracker) override;

  // Sends `request` (still the caller's) and waits up to 60 s for the
  // tunnel-state answer, written to `state` on success. Not re-entered.
  int doRequestAck(uint8_t* request, TunnelState* state);
  // Closing message unless the peer closed, then the transport goes; a
  // second call does nothing.
  void terminateIpc();

 private:
  int connect();
  int negotiate();
  int sendAndAwait(uint8_t* request);
  // The state gate after a request with id 1: false when the state is held back.
  bool acceptState(TunnelState state);

  std::unique_ptr<CIpcTransport> ipcTransport;
  uint32_t messageTypes;
  bool negotiationComplete = false;
  // True while the constructor's negotiation waits: the only time a grant is taken.
  bool awaitingGrant = false;
  int requestResult;
  TunnelState sessionState = 0;
  bool responseReceived = false;
  uint32_t expectedMessageId;
  bool messageIdOneAnswered = false;
  bool zeroStateSeen = false;
  uint32_t contextIndex;
  std::wstring applicationName;
};
