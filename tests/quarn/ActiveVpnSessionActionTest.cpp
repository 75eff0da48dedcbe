// CA_CheckForActiveVpnSession on a simulated installer session against the
// test agent: only a state the agent reports stops the installation.
#include "vpn/Installer/Win32/QuarnCustomAction/QuarnCustomAction.h"

#include "AgentTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using testing::Contains;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

namespace {

using testagent::Behaviour;

constexpr int kState = 15;
constexpr int kClosing = 13;
const char kEndLine[] = "\nEnd CA_CheckForActiveVpnSession action";
const char kClosingLine[] = "\nClosing IPC connection with '0'ms timeout for peer closure";

// Whatever the road, the action leaves no context 0 behind (a leaked
// acquisition would let every later check pass unasked) and no message
// buffer that was freed unwiped or not at all.
class ActiveVpnSessionAction : public testing::Test {
 protected:
  void SetUp() override { heapBlocks_ = testctl::liveHeapBlocks(); }
  void TearDown() override {
    EXPECT_EQ(CExecutionContext::acquireInstance(0), nullptr);
    EXPECT_EQ(testctl::liveHeapBlocks(), heapBlocks_);
    EXPECT_EQ(testctl::unzeroedHeapFrees(), 0u);
  }

  UINT check(std::vector<std::string>* lines) {
    MSIHANDLE session = testctl::openSession();
    UINT result = CA_CheckForActiveVpnSession(session);
    *lines = testctl::infoLines(session);
    return result;
  }

  size_t heapBlocks_ = 0;
};

}  // namespace

TEST_F(ActiveVpnSessionAction, ResultFollowsTheAgentsAnswer) {
  struct Case {
    const char* label;
    bool refused;  // nothing listens on the IPC port
    Behaviour behaviour;
    uint32_t state;
    bool pushDeadlines;
    UINT result;
    bool endLine;
    std::vector<std::string> keyTexts;
    std::vector<int> agentSaw;
    bool closedByTheCheck;  // the teardown's closing line is in the installer log
    // The connect gets no answer, on a frozen clock: it must end by its bound.
    bool connectUnanswered = false;
  };
  const Case cases[] = {
      {"no listener", true, Behaviour::Silent, 0, false, 0, false,
       {"Invoked Function: ::WSAConnect\nReturn Code: 10061",
        "Invoked Function: CIpcClientConnection::CIpcClientConnection",
        "Invoked Function: CAgentIpc::Connect"},
       {}, false},
      {"silent agent", false, Behaviour::Silent, 0, true, 0, false,
       {"EVENT_ERROR_WAIT_TIMEOUT", "Invoked Function: CIpcClientConnection::doRequestAck",
        "Invoked Function: CAgentIpc::GetTunnelState"},
       {kState, kClosing}, true},
      {"state 3", false, Behaviour::Answer, 3, false, 0, true, {}, {kState, kClosing}, true},
      {"state 4", false, Behaviour::Answer, 4, false, 0, true, {}, {kState, kClosing}, true},
      {"state 0", false, Behaviour::Answer, 0, false, 1603, true, {"\nVPN session is active. Tunnel State - 0"},
       {kState, kClosing}, true},
      {"state 7", false, Behaviour::Answer, 7, false, 1603, true, {"\nVPN session is active. Tunnel State - 7"},
       {kState, kClosing}, true},
      {"state 0xFFFFFFFF", false, Behaviour::Answer, 0xFFFFFFFF, false, 1603, true,
       {"\nVPN session is active. Tunnel State - -1"}, {kState, kClosing}, true},
      {"unsolicited state 3", false, Behaviour::Unsolicited, 3, false, 0, true, {}, {kState, kClosing}, true},
      {"no attribute 1", false, Behaviour::NoAttribute, 3, false, 0, false,
       {"Invoked Function: CStateTlv::getSessionState", "TLV_ERROR_NO_ATTRIBUTE",
        "Invoked Function: CAgentIpc::GetTunnelState"},
       {kState, kClosing}, true},
      {"state of no bytes", false, Behaviour::EmptyState, 0, false, 0, false,
       {"Invoked Function: CStateTlv::getSessionState", "TLV_ERROR_NO_ATTRIBUTE",
        "Invoked Function: CAgentIpc::GetTunnelState"},
       {kState, kClosing}, true},
      {"grant nobody asked for", false, Behaviour::Grant, 6, true, 0, false,
       {"Unexpected IPC message types negotiation callback", "EVENT_ERROR_WAIT_TIMEOUT",
        "Invoked Function: CAgentIpc::GetTunnelState"},
       {kState, kClosing}, true},
      {"closing message", false, Behaviour::SendClosing, 3, false, 0, false,
       {"IPCTRANSPORT_ERROR_PEER_SHUTTING_DOWN", "Invoked Function: CAgentIpc::GetTunnelState"}, {kState}, false},
      // Last: it leaves the clock frozen.
      {"connect never answered", true, Behaviour::Silent, 0, false, 0, false,
       {"Invoked Function: ::WSAConnect\nReturn Code: 10060",
        "Invoked Function: CIpcClientConnection::CIpcClientConnection", "Invoked Function: CAgentIpc::Connect"},
       {}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    AgentEnd end = agentEnd(c.refused, testagent::script(c.behaviour, c.state));
    std::unique_ptr<ScriptedPeer>& agent = end.agent;
    std::vector<std::string> lines;
    UINT result = 0;
    if (c.connectUnanswered) {
      testctl::freezeClock(1700000000000LL);
      testctl::armConnectStall(1);
    }
    const DWORD start = GetTickCount();
    {
      // A grant must have been handled before the deadline passes: the
      // connect's header read, the grant's payload read and the next header
      // read are posted by then.
      const unsigned reads = testctl::callCount("WSARecv");
      std::function<bool()> grantHandled = [reads] { return testctl::callCount("WSARecv") >= reads + 3; };
      std::unique_ptr<DeadlinePusher> pusher(
          c.pushDeadlines ? new DeadlinePusher(c.behaviour == Behaviour::Grant ? grantHandled : nullptr) : nullptr);
      result = check(&lines);
    }
    EXPECT_EQ(result, c.result);
    if (c.connectUnanswered) {
      EXPECT_GE(GetTickCount() - start, 8000u);
      EXPECT_LE(GetTickCount() - start, 9000u) << "the connect outlasted its bound";
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.front(), EndsWith("\nStart CA_CheckForActiveVpnSession action"));
    if (c.endLine) {
      EXPECT_THAT(lines, Contains(EndsWith(kEndLine)));
    } else {
      EXPECT_THAT(lines, Not(Contains(EndsWith(kEndLine))));
    }
    for (const std::string& key : c.keyTexts) EXPECT_THAT(lines, Contains(HasSubstr(key)));
    if (c.closedByTheCheck) {
      // The connection is closed while the action's logger scope still lives.
      EXPECT_THAT(lines.back(), EndsWith(kClosingLine));
    } else {
      // Nothing is closed that never opened, nor what the agent closed.
      EXPECT_THAT(lines, Not(Contains(EndsWith(kClosingLine))));
      EXPECT_THAT(lines, Not(Contains(HasSubstr("Invoked Function: CSocketTransport::writeSocketBlocking"))));
    }
    EXPECT_EQ(CExecutionContext::acquireInstance(0), nullptr) << "context 0 is gone once the action returns";
    if (agent) {
      agent->finish();
      EXPECT_EQ(receivedIds(*agent), c.agentSaw);
      EXPECT_TRUE(agent->sawEnd()) << "the connection is closed";
    }
  }
}

// An agent may answer and go at once: its end then arrives with its answer,
// and the state it reported still decides.
TEST_F(ActiveVpnSessionAction, StateStandsWhenTheAgentGoesRightAfterIt) {
  const struct {
    const char* label;
    Behaviour behaviour;
    uint32_t state;
    UINT result;
  } cases[] = {
      {"state 0, then a close", Behaviour::CloseInReply, 0, 1603},
      {"state 0, then a reset", Behaviour::ResetInReply, 0, 1603},
      {"state 3, then a close", Behaviour::CloseInReply, 3, 0},
      {"state 4, then a reset", Behaviour::ResetInReply, 4, 0},
  };
  constexpr size_t kWholeReply = 34;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto agent = startAgent(testagent::script(c.behaviour, c.state, kWholeReply));
    std::vector<std::string> lines;
    EXPECT_EQ(check(&lines), c.result);
    EXPECT_THAT(lines, Contains(EndsWith(kEndLine)));
    if (c.result != 0) {
      EXPECT_THAT(lines, Contains(EndsWith("\nVPN session is active. Tunnel State - " + std::to_string(c.state))));
    }
    agent->finish();
    EXPECT_EQ(receivedIds(*agent), std::vector<int>{kState});
  }
}

TEST_F(ActiveVpnSessionAction, ExistingContextIsLeftAloneAndNoAgentIsAsked) {
  auto agent = startAgent({});
  CExecutionContext* existing = nullptr;
  ASSERT_EQ(CExecutionContext::CreateMultitonInstance(&existing), 0);
  std::vector<std::string> lines;
  EXPECT_EQ(check(&lines), 0u);
  EXPECT_THAT(lines, Contains(HasSubstr("Invoked Function: CExecutionContext::CreateMultitonInstance")));
  EXPECT_THAT(lines, Not(Contains(EndsWith(kEndLine))));
  EXPECT_EQ(testctl::callCount("WSAConnect"), 0u);
  CExecutionContext* again = CExecutionContext::acquireInstance(0);
  EXPECT_EQ(again, existing) << "still registered, with its own acquisition";
  CExecutionContext::releaseInstance(again);
  CExecutionContext::releaseInstance(existing);
}

TEST_F(ActiveVpnSessionAction, EachCheckAsksTheAgentAnew) {
  std::vector<ScriptedPeer::Step> script = testagent::script(Behaviour::Answer, 3);
  std::vector<ScriptedPeer::Step> second = testagent::script(Behaviour::Answer, 0);
  script.insert(script.end(), second.begin(), second.end());
  auto agent = startAgent(script);
  std::vector<std::string> lines;
  EXPECT_EQ(check(&lines), 0u);
  EXPECT_EQ(check(&lines), 1603u);
  EXPECT_THAT(lines, Contains(EndsWith("\nVPN session is active. Tunnel State - 0")));
  agent->finish();
  EXPECT_EQ(receivedIds(*agent), (std::vector<int>{kState, kClosing, kState, kClosing}));
}

namespace {

const char kAction[] = "CA_CheckForActiveVpnSession";

std::string actionLine(const std::string& rest) { return std::string(" ") + kAction + " | " + rest; }

// The installer log shows no level: a recording sink installed before the
// action's own scope (which then only counts) shows them.
class ActiveVpnSessionActionLevels : public LoggedTest {
 protected:
  void SetUp() override {
    LoggedTest::SetUp();
    heapBlocks_ = testctl::liveHeapBlocks();
  }
  void TearDown() override {
    EXPECT_EQ(CExecutionContext::acquireInstance(0), nullptr);
    EXPECT_EQ(testctl::liveHeapBlocks(), heapBlocks_);
    EXPECT_EQ(testctl::unzeroedHeapFrees(), 0u);
    LoggedTest::TearDown();
  }

  size_t heapBlocks_ = 0;
};

}  // namespace

TEST_F(ActiveVpnSessionActionLevels, EachOutcomeIsLoggedAtItsLevel) {
  struct Case {
    const char* label;
    bool contextExists;
    bool refused;  // nothing listens on the IPC port (aliased all the same where nothing connects)
    Behaviour behaviour;
    uint32_t state;
    UINT result;
    std::vector<std::string> lines;  // after the start line
  };
  const Case cases[] = {
      {"context 0 exists", true, true, Behaviour::Silent, 0, 0,
       {"E" + actionLine("CExecutionContext::CreateMultitonInstance | 0xFE8D0008")}},
      {"no listener", false, true, Behaviour::Silent, 0, 0, {"E" + actionLine("CAgentIpc::Connect | 0xFE1E000C")}},
      {"no state", false, false, Behaviour::NoAttribute, 3, 0,
       {"I" + actionLine("CAgentIpc::GetTunnelState | 0xFE110010")}},
      {"state 3", false, false, Behaviour::Answer, 3, 0, {"I" + actionLine("End CA_CheckForActiveVpnSession action")}},
      {"state 0", false, false, Behaviour::Answer, 0, 1603,
       {"E" + actionLine("VPN session is active. Tunnel State - 0"),
        "I" + actionLine("End CA_CheckForActiveVpnSession action")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    newLines();
    AgentEnd end = agentEnd(c.refused, testagent::script(c.behaviour, c.state));
    std::unique_ptr<ScriptedPeer>& agent = end.agent;
    CExecutionContext* existing = nullptr;
    if (c.contextExists) {
      ASSERT_EQ(CExecutionContext::CreateMultitonInstance(&existing), 0);
    }
    MSIHANDLE session = testctl::openSession();
    EXPECT_EQ(CA_CheckForActiveVpnSession(session), c.result);
    MsiCloseHandle(session);
    CExecutionContext::releaseInstance(existing);
    std::vector<std::string> own;
    for (const std::string& line : newLines()) {
      if (line.find(actionLine("")) == 1) own.push_back(line);
    }
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.front(), "I" + actionLine("Start CA_CheckForActiveVpnSession action"));
    EXPECT_EQ(std::vector<std::string>(own.begin() + 1, own.end()), c.lines);
    if (agent) agent->finish();
  }
}
