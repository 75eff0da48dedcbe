#include <winsock2.h>
#include <windows.h>

#include "vpn/Downloader/AgentIpc.h"

#include "logging/DebugLog.h"
#include "logging/ErrorNames.h"
#include "vpn/Common/IPC/IPCMessage.h"
#include "vpn/Common/TLV/IPCTLV.h"

#include <utility>

namespace {

const char kGetTunnelState[] = "CAgentIpc::GetTunnelState";
// What the caller sees when the agent gives no state: no active session.
constexpr TunnelState kNoSessionState = 4;

}  // namespace

CAgentIpc::CAgentIpc(uint32_t contextIndex) : contextIndex(contextIndex) {}

CAgentIpc::~CAgentIpc() = default;

int CAgentIpc::Connect(std::wstring applicationName, uint32_t messageTypes) {
  if (agentConnection) return 0;
  int code = 0;
  auto connection =
      std::make_unique<CIpcClientConnection>(&code, messageTypes, contextIndex, std::move(applicationName));
  if (code != 0) {
    logDebugReturnCode("CAgentIpc::Connect", SOURCE_LOCATION, 'E', "CIpcClientConnection::CIpcClientConnection", code,
                       nullptr, nullptr);
    return code;
  }
  agentConnection = std::move(connection);
  return 0;
}

int CAgentIpc::GetTunnelState(TunnelState* state) {
  if (!state) return DOWNLOADER_ERROR_BAD_PARAMETER;
  *state = kNoSessionState;
  if (!agentConnection) {
    logDebugMessage(kGetTunnelState, SOURCE_LOCATION, 'W', "Agent not running");
    return DOWNLOADER_ERROR_AGENT_PROCESS_NOT_RUNNING;
  }
  int code = 0;
  CStateTlv request(&code);
  if (code != 0) {
    logDebugReturnCode(kGetTunnelState, SOURCE_LOCATION, 'E', "CStateTlv", code, nullptr, nullptr);
    return code;
  }
  code = request.setUserTunnelStateOnly();
  if (code != 0) {
    logDebugReturnCode(kGetTunnelState, SOURCE_LOCATION, 'E', "CStateTlv::setUserTunnelStateOnly", code, nullptr,
                       nullptr);
    return code;
  }
  CScopedIpcMessage message;
  code = request.getIpcMessage(message.outPointer());
  if (code != 0) {
    logDebugReturnCode(kGetTunnelState, SOURCE_LOCATION, 'E', "CStateTlv::getIpcMessage", code, nullptr, nullptr);
    return code;
  }
  TunnelState answer = 0xFFFFFFFF;
  code = agentConnection->doRequestAck(message.get(), &answer);
  if (code != 0) {
    logDebugReturnCode(kGetTunnelState, SOURCE_LOCATION, 'I', "CIpcClientConnection::doRequestAck", code, nullptr,
                       nullptr);
    return code;
  }
  *state = answer;
  return 0;
}
