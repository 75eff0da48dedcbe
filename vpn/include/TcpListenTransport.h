// A TCP socket that listens with exclusive address use and hands every
// accepted connection to its listener, from inside the waits of its
// execution context.
//
//   CTcpListenTransport listening(&status, 0, &depot);
//   listening.initiateListening(address, port, SOMAXCONN);
//   ...waits deliver depot.OnSocketAcceptComplete(status, &info)...
//   listening.terminateListening();
#pragma once

#include "logging/ErrorNames.h"
#include "vpn/include/SocketTransport.h"

class CTcpListenTransport : public CSocketTransport {
 public:
  // The listener is also the owner callback of the base.
  CTcpListenTransport(int* status, uint32_t contextIndex, IListenSocketTransportCB* listener);
  ~CTcpListenTransport() override;

  // A listening socket carries no data.
  int writeSocketBlocking(unsigned char*, uint32_t) override { return SOCKETTRANSPORT_ERROR_NOT_IMPLEMENTED; }
  int internalReadSocket(CSockDataCtx*) override { return SOCKETTRANSPORT_ERROR_NOT_IMPLEMENTED; }
  int internalWriteSocket(CSockDataCtx*) override { return SOCKETTRANSPORT_ERROR_NOT_IMPLEMENTED; }

  virtual int initiateListening(CIPAddr& address, uint16_t port, int backlog);
  virtual int terminateListening();

  static void acceptCallbackHandler(void* userData, uint32_t value);

  const SOCKADDR_STORAGE& getLocalAddress() const { return localAddress; }

 protected:
  std::unique_ptr<CCEvent> acceptEvent;
  IListenSocketTransportCB* listener;
};
