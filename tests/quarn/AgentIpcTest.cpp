// The tunnel-agent client: one connection, the state request on the wire,
// and the "no session" state whenever the agent gives none.
#include "vpn/Downloader/AgentIpc.h"

#include "AgentTestSupport.h"
#include "WireBytes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing::Contains;
using testing::ElementsAre;

namespace {

using AgentIpc = AgentClientTest;
using testagent::Behaviour;

constexpr int kState = 15;
constexpr int kClosing = 13;

std::string hexOf(const std::string& bytes) { return wirebytes::hexText(wirebytes::Bytes(bytes.begin(), bytes.end())); }

}  // namespace

TEST_F(AgentIpc, WithoutAConnectionTheStateIsNoSession) {
  CAgentIpc client(0);
  TunnelState state = 0;
  EXPECT_EQ(client.GetTunnelState(&state), DOWNLOADER_ERROR_AGENT_PROCESS_NOT_RUNNING);
  EXPECT_EQ(state, 4u);
  EXPECT_THAT(lines(), ElementsAre("W CAgentIpc::GetTunnelState | Agent not running"));
}

TEST_F(AgentIpc, ConnectsOnceAndAsksForTheUserTunnelState) {
  auto agent = startAgent(testagent::script(Behaviour::Answer, 0));
  uint32_t sequence = 0;
  {
    CAgentIpc client(0);
    ASSERT_EQ(client.Connect(L"vpninstall", 0), 0);
    EXPECT_EQ(client.Connect(L"vpninstall", 0), 0);
    EXPECT_EQ(testctl::callCount("WSAConnect"), 1u) << "the second Connect keeps the connection";
    sequence = IpcSequenceNumber;
    TunnelState state = 4;
    EXPECT_EQ(client.GetTunnelState(&state), 0);
    EXPECT_EQ(state, 0u);
  }
  agent->finish();
  std::vector<std::string> messages = agent->messages();
  ASSERT_EQ(receivedIds(*agent), (std::vector<int>{kState, kClosing}));
  // Header: id 15, type 4, reply token 0xFFFFFFFF, the request's sequence
  // number; then attribute 17 of one byte, 1.
  std::string expected = ipcwire::header(15, 4, false, 0xFFFFFFFF, sequence, 0, 5) + std::string("\x00\x11\x00\x01\x01", 5);
  EXPECT_EQ(hexOf(messages[0]), hexOf(expected));
  EXPECT_NE(sequence, 0u);
}

TEST_F(AgentIpc, StateStaysNoSessionWhenTheQuestionFails) {
  struct Case {
    const char* label;
    unsigned heapFault;  // nth HeapAlloc of the request that fails, 0: none
    Behaviour behaviour;
    int result;
    std::string line;
    std::vector<int> agentSaw;
  };
  const Case cases[] = {
      {"attribute 17", 1, Behaviour::Silent, TLV_ERROR_MEMALLOC_FAILED,
       "E CAgentIpc::GetTunnelState | CStateTlv::setUserTunnelStateOnly | 0xFE110004", {kClosing}},
      {"message buffer", 2, Behaviour::Silent, GLOBAL_ERROR_MEMALLOC_FAILED,
       "E CAgentIpc::GetTunnelState | CStateTlv::getIpcMessage | 0xFE000004", {kClosing}},
      {"answer without a state", 0, Behaviour::NoAttribute, TLV_ERROR_NO_ATTRIBUTE,
       "I CAgentIpc::GetTunnelState | CIpcClientConnection::doRequestAck | 0xFE110010", {kState, kClosing}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    newLines();
    auto agent = startAgent(c.heapFault ? std::vector<ScriptedPeer::Step>{ScriptedPeer::accept(),
                                                                           ScriptedPeer::readToEnd()}
                                        : testagent::script(c.behaviour));
    {
      CAgentIpc client(0);
      ASSERT_EQ(client.Connect(L"vpninstall", 0), 0);
      if (c.heapFault) testctl::armFault("HeapAlloc", c.heapFault, 0);
      TunnelState state = 0;
      EXPECT_EQ(client.GetTunnelState(&state), c.result);
      EXPECT_EQ(state, 4u);
      EXPECT_THAT(newLines(), Contains(c.line));
    }
    agent->finish();
    EXPECT_EQ(receivedIds(*agent), c.agentSaw);
  }
}

TEST_F(AgentIpc, FailedConnectLeavesNoConnection) {
  LoopbackPeer refuser = refuseAgentPort();
  CAgentIpc client(0);
  EXPECT_EQ(client.Connect(L"vpninstall", 0), SOCKETTRANSPORT_ERROR_CONNECT);
  EXPECT_THAT(lines(),
              Contains("E CAgentIpc::Connect | CIpcClientConnection::CIpcClientConnection | 0xFE1E000C"));
  TunnelState state = 0;
  EXPECT_EQ(client.GetTunnelState(&state), DOWNLOADER_ERROR_AGENT_PROCESS_NOT_RUNNING);
  EXPECT_EQ(state, 4u);
}
