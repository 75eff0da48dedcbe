// The tunnel-agent client: connects to the agent's depot as a named
// application and asks for the state of the user tunnel.
//
//   CAgentIpc agent(0);
//   if (agent.Connect(L"vpninstall", 0) == 0) agent.GetTunnelState(&state);
#pragma once

#include "vpn/Downloader/IpcClientConnection.h"

#include <cstdint>
#include <memory>
#include <string>

class CAgentIpc {
 public:
  explicit CAgentIpc(uint32_t contextIndex);
  // Closes the connection, if any.
  virtual ~CAgentIpc();
  CAgentIpc(const CAgentIpc&) = delete;
  CAgentIpc& operator=(const CAgentIpc&) = delete;

  // One attempt; 0 at once when already connected.
  int Connect(std::wstring applicationName, uint32_t messageTypes);
  // `state` is 4 (no session) unless the agent answered.
  int GetTunnelState(TunnelState* state);

 private:
  std::unique_ptr<CIpcClientConnection> agentConnection;
  uint32_t contextIndex;
};
