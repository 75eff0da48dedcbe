// The client connection against the test agent: construction with and
// without a negotiation, one request and its answer, the state gate, and
// answers that come too late.
#include "vpn/Downloader/IpcClientConnection.h"

#include "vpn/Common/TLV/MessageTypeBitmapTlv.h"

#include "AgentTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using testing::Contains;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::IsSupersetOf;
using testing::Not;
using testing::StartsWith;

namespace {

constexpr TunnelState kUntouched = 0xDEADBEEF;
constexpr int kClosing = 13;
constexpr int kNegotiation = 0;

// The depot's answer to a negotiation: the granted bitmap, no notification.
std::string grantMessage(uint32_t bitmap) {
  int status = -1;
  CMessageTypeBitmapTlv grant(&status, bitmap);
  EXPECT_EQ(grant.SetNotificationFlag(false), 0);
  CScopedIpcMessage wire;
  EXPECT_EQ(grant.getIpcMessage(wire.outPointer()), 0);
  return std::string(reinterpret_cast<const char*>(wire.get()), CIpcMessage::getMessageSize(wire.get()));
}

std::string hexCode(int code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

std::string returnLine(const char* function, const char* invoked, int code) {
  return std::string("E ") + function + " | " + invoked + " | " + hexCode(code);
}

// The wall clock that the timers read.
int64_t wallClockMilliseconds() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime) / 10000);
}

const char kConstructor[] = "CIpcClientConnection::CIpcClientConnection";
const char kDoRequestAck[] = "CIpcClientConnection::doRequestAck";

class IpcClientConnection : public AgentClientTest {
 protected:
  // A connection that must succeed.
  std::unique_ptr<CIpcClientConnection> connect(uint32_t messageTypes = 0, const std::wstring& name = L"vpninstall") {
    int status = -1;
    auto connection = std::make_unique<CIpcClientConnection>(&status, messageTypes, 0, name);
    EXPECT_EQ(status, 0);
    return connection;
  }
};

}  // namespace

TEST_F(IpcClientConnection, ConstructionConnectsAndNegotiatesOnlyWhenTypesAreAsked) {
  using Steps = std::vector<ScriptedPeer::Step>;
  const std::string grantEqual = grantMessage(0x6);
  const std::string grantLess = grantMessage(0x2);
  struct Case {
    const char* label;
    uint32_t messageTypes;
    uint32_t contextIndex;
    bool refused;  // the IPC port refuses connections: no agent
    const char* fault;
    DWORD faultError;
    Steps script;
    bool pushDeadlines;
    int status;
    std::vector<int> agentSaw;  // message ids, the closing message of the teardown included
    std::vector<std::string> lines;
    // The connect gets no answer, on a frozen clock: it must end by its bound.
    bool connectUnanswered = false;
  };
  const Case cases[] = {
      {"no types asked: nothing is sent", 0, 0, false, nullptr, 0,
       {ScriptedPeer::accept(), ScriptedPeer::readToEnd()}, false, 0, {kClosing}, {}},
      {"no listener", 0, 0, true, nullptr, 0, {}, false, SOCKETTRANSPORT_ERROR_CONNECT, {},
       {"E CSocketTransport::connectTransport | ::WSAConnect | 0x0000274D",
        returnLine(kConstructor, "CIpcTransport::connectIpc", SOCKETTRANSPORT_ERROR_CONNECT)}},
      {"connect refused", 0, 0, false, "WSAConnect", WSAECONNREFUSED, {}, false, SOCKETTRANSPORT_ERROR_CONNECT, {},
       {"E CSocketTransport::connectTransport | ::WSAConnect | 0x0000274D",
        returnLine(kConstructor, "CIpcTransport::connectIpc", SOCKETTRANSPORT_ERROR_CONNECT)}},
      {"no such execution context", 0, 1, false, nullptr, 0, {}, false, EXECUTIONCONTEXT_ERROR_NO_INSTANCE, {},
       {returnLine(kConstructor, "CIpcTransport::connectIpc", EXECUTIONCONTEXT_ERROR_NO_INSTANCE)}},
      {"grant equals the request", 0x6, 0, false, nullptr, 0,
       {ScriptedPeer::accept(), ScriptedPeer::expectMessage(), ScriptedPeer::send(grantEqual),
        ScriptedPeer::readToEnd()},
       false, 0, {kNegotiation, kClosing}, {}},
      {"grant differs from the request", 0x6, 0, false, nullptr, 0,
       {ScriptedPeer::accept(), ScriptedPeer::expectMessage(), ScriptedPeer::send(grantLess),
        ScriptedPeer::readToEnd()},
       false, GLOBAL_ERROR_BAD_HANDLE, {kNegotiation, kClosing}, {}},
      {"negotiation never answered", 0x6, 0, false, nullptr, 0,
       {ScriptedPeer::accept(), ScriptedPeer::readToEnd()}, true, EVENT_ERROR_WAIT_TIMEOUT,
       {kNegotiation, kClosing},
       {returnLine(kConstructor, "CIpcClientConnection::OnNegotiateMessageTypesComplete", EVENT_ERROR_WAIT_TIMEOUT)}},
      {"closing message while the negotiation is pending", 0x6, 0, false, nullptr, 0,
       {ScriptedPeer::accept(), ScriptedPeer::expectMessage(), ScriptedPeer::sendClosing(),
        ScriptedPeer::readToEnd()},
       false, IPCTRANSPORT_ERROR_PEER_SHUTTING_DOWN, {kNegotiation},
       {returnLine(kConstructor, "CIpcClientConnection::OnNegotiateMessageTypesComplete",
                   IPCTRANSPORT_ERROR_PEER_SHUTTING_DOWN)}},
      {"name cannot be converted", 0x6, 0, false, "WideCharToMultiByte", ERROR_NO_UNICODE_TRANSLATION,
       {ScriptedPeer::accept(), ScriptedPeer::readToEnd()}, false, ERROR_NO_UNICODE_TRANSLATION, {kClosing},
       {returnLine(kConstructor, "WideCharToMultiByte", ERROR_NO_UNICODE_TRANSLATION)}},
      // Last: it leaves the clock frozen.
      {"connect never answered", 0, 0, true, nullptr, 0, {}, false, SOCKETTRANSPORT_ERROR_CONNECT, {},
       {"E CSocketTransport::connectTransport | ::WSAConnect | 0x0000274C",
        returnLine(kConstructor, "CIpcTransport::connectIpc", SOCKETTRANSPORT_ERROR_CONNECT)},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    newLines();
    // Every row points the IPC port at a port of its own, even where no
    // connect gets that far.
    AgentEnd end = agentEnd(c.refused, c.script);
    std::unique_ptr<ScriptedPeer>& agent = end.agent;
    if (c.fault) testctl::armFault(c.fault, 1, c.faultError);
    if (c.connectUnanswered) {
      testctl::freezeClock(1700000000000LL);
      testctl::armConnectStall(1);
    }
    const DWORD start = GetTickCount();
    int status = -1;
    auto connection = [&] {
      std::unique_ptr<DeadlinePusher> pusher(c.pushDeadlines ? new DeadlinePusher : nullptr);
      return std::make_unique<CIpcClientConnection>(&status, c.messageTypes, c.contextIndex, L"vpninstall");
    }();
    EXPECT_EQ(hexCode(status), hexCode(c.status));
    if (c.connectUnanswered) {
      EXPECT_EQ(GetTickCount() - start, 8000u) << "the connect is bounded by the transport's connect time-out";
    }
    std::vector<std::string> lines = newLines();
    EXPECT_THAT(lines, IsSupersetOf(c.lines));
    if (c.agentSaw.empty()) {
      EXPECT_THAT(lines, Not(Contains(HasSubstr("Closing IPC connection")))) << "no connection was made to close";
    }
    if (c.status == 0 || c.status == GLOBAL_ERROR_BAD_HANDLE) {
      EXPECT_THAT(lines, Not(Contains(StartsWith("E ")))) << "success, and a differing grant, are not logged";
    }
    TunnelState state = kUntouched;
    if (c.status != 0) {
      EXPECT_EQ(connection->doRequestAck(requestMessage()->get(), &state), GLOBAL_ERROR_NOT_INITIALIZED)
          << "a failed connection is closed";
    }
    connection.reset();
    if (agent) {
      agent->finish();
      EXPECT_THAT(receivedIds(*agent), ElementsAreArray(c.agentSaw));
      if (!c.script.empty()) {
        EXPECT_TRUE(agent->sawEnd());
      }
    }
  }
}

TEST_F(IpcClientConnection, NegotiationSendsTheNameInTheThreadCodePage) {
  // Two CJK characters take three bytes each in UTF-8: more than two bytes
  // per UTF-16 unit and the terminator leave room for.
  testctl::setAnsiCodePage(65001);
  auto agent = startAgent({ScriptedPeer::accept(), ScriptedPeer::expectMessage(),
                           ScriptedPeer::send(grantMessage(0x4)), ScriptedPeer::readToEnd()});
  auto connection = connect(0x4, L"\u4e2d\u6587");
  connection.reset();
  agent->finish();
  ASSERT_EQ(receivedIds(*agent), (std::vector<int>{kNegotiation, kClosing}));
  EXPECT_THAT(agent->messages()[0], HasSubstr(std::string("\xE4\xB8\xAD\xE6\x96\x87\0", 7)));
}

TEST_F(IpcClientConnection, RequestEndsWithTheAnswerOrItsFailure) {
  using testagent::Behaviour;
  struct Case {
    const char* label;
    Behaviour behaviour;
    uint32_t agentState;
    bool pushDeadlines;
    int result;
    TunnelState state;
    const char* line;  // one line it logs, or null
    size_t bytes = 0;  // for the behaviours that take it
  };
  const Case cases[] = {
      {"response", Behaviour::Answer, 3, false, 0, 3, nullptr},
      {"unsolicited state", Behaviour::Unsolicited, 5, false, 0, 5, nullptr},
      {"in two pieces", Behaviour::AnswerInPieces, 4, false, 0, 4, nullptr},
      {"byte by byte", Behaviour::AnswerByteByByte, 3, false, 0, 3, nullptr},
      {"matched response with id 12", Behaviour::WrongId, 3, false, GLOBAL_ERROR_BAD_PARAMETER, kUntouched,
       "E CIpcClientConnection::OnIpcMessageReceived | CIpcClientConnection::OnIpcMessageReceived | 0xFE000002 | "
       "callback"},
      {"no attribute 1", Behaviour::NoAttribute, 3, false, TLV_ERROR_NO_ATTRIBUTE, kUntouched,
       "E CIpcClientConnection::OnIpcMessageReceived | CStateTlv::getSessionState | 0xFE110010"},
      {"wrong type", Behaviour::WrongType, 3, false, TLV_ERROR_BAD_PARAMETER, kUntouched,
       "E CIpcClientConnection::OnIpcMessageReceived | CStateTlv | 0xFE110002"},
      {"one-byte state", Behaviour::ShortState, 3, false, 0, 3, nullptr},
      {"eight-byte state", Behaviour::LongState, 3, false, TLV_ERROR_INSUFFICIENT_BUFFER, kUntouched,
       "E CIpcClientConnection::OnIpcMessageReceived | CStateTlv::getSessionState | 0xFE110006"},
      {"state of no bytes", Behaviour::EmptyState, 3, false, TLV_ERROR_NO_ATTRIBUTE, kUntouched,
       "E CIpcClientConnection::OnIpcMessageReceived | CStateTlv::getSessionState | 0xFE110010"},
      {"header length 20", Behaviour::ShortHeader, 3, false, TLV_ERROR_INVALID_BUFFER, kUntouched,
       "E CIpcClientConnection::OnIpcMessageReceived | CStateTlv | 0xFE11000A"},
      {"silent agent", Behaviour::Silent, 3, true, EVENT_ERROR_WAIT_TIMEOUT, kUntouched,
       "E CIpcClientConnection::doRequestAck | CIpcClientConnection::OnIpcMessageReceived | 0xFE01000C"},
      {"closing message", Behaviour::SendClosing, 3, false, IPCTRANSPORT_ERROR_PEER_SHUTTING_DOWN, kUntouched,
       "E CIpcClientConnection::OnIpcMessageReceived | CIpcClientConnection::readIpc | 0xFE040010 | callback"},
      {"closed after the request", Behaviour::CloseAfterRequest, 3, false, SOCKETTRANSPORT_ERROR_TRANSPORT_SHUTDOWN,
       kUntouched, "E CIpcClientConnection::doRequestAck | CIpcClientConnection::OnIpcMessageReceived | 0xFE1E0010"},
      {"reset after the request", Behaviour::Reset, 3, false, SOCKETTRANSPORT_ERROR_GET_RESULT_FAILURE, kUntouched,
       "E CIpcClientConnection::doRequestAck | CIpcClientConnection::OnIpcMessageReceived | 0xFE1E0028"},
      {"bad magic", Behaviour::BadMagic, 3, false, IPCTRANSPORT_ERROR_BAD_ID_TAG, kUntouched,
       "E CIpcClientConnection::doRequestAck | CIpcClientConnection::OnIpcMessageReceived | 0xFE040012"},
      {"oversize", Behaviour::Oversize, 3, false, IPCTRANSPORT_ERROR_INVALID_MESSAGE_LENGTH, kUntouched,
       "E CIpcClientConnection::doRequestAck | CIpcClientConnection::OnIpcMessageReceived | 0xFE040013"},
      {"wrong word 2, then the right reply", Behaviour::WrongWord2ThenRight, 4, false, 0, 4, nullptr},
      {"unrelated message first", Behaviour::UnrelatedFirst, 3, false, 0, 3,
       "I CIpcClientConnection::OnIpcMessageReceived | unexpected: 14 (expected 15)"},
      {"unsolicited messages before the request is read", Behaviour::UnsolicitedFirst, 4, false, 0, 4,
       "E CIpcClientConnection::OnNegotiateMessageTypesComplete | Unexpected IPC message types negotiation callback"},
      {"split after 1 byte", Behaviour::AnswerSplit, 3, false, 0, 3, nullptr, 1},
      {"split after 25 bytes", Behaviour::AnswerSplit, 3, false, 0, 3, nullptr, 25},
      {"split after 26 bytes", Behaviour::AnswerSplit, 3, false, 0, 3, nullptr, 26},
      {"split after 33 bytes", Behaviour::AnswerSplit, 3, false, 0, 3, nullptr, 33},
      // The answer stands when the agent goes at once: its end is read in the
      // same completion that handed over the answer.
      {"answer, then the agent closes", Behaviour::CloseInReply, 0, false, 0, 0, nullptr, 34},
      {"answer, then the agent resets", Behaviour::ResetInReply, 7, false, 0, 7, nullptr, 34},
      {"header cut, then the agent closes", Behaviour::CloseInReply, 3, false, SOCKETTRANSPORT_ERROR_TRANSPORT_SHUTDOWN,
       kUntouched, "E CIpcClientConnection::doRequestAck | CIpcClientConnection::OnIpcMessageReceived | 0xFE1E0010",
       13},
      {"payload cut, then the agent closes", Behaviour::CloseInReply, 3, false,
       SOCKETTRANSPORT_ERROR_TRANSPORT_SHUTDOWN, kUntouched,
       "E CIpcClientConnection::doRequestAck | CIpcClientConnection::OnIpcMessageReceived | 0xFE1E0010", 30},
      {"two-byte state", Behaviour::StateBytes, 0x0403, false, 0, 0x0403, nullptr, 2},
      {"three-byte state", Behaviour::StateBytes, 0x050403, false, 0, 0x050403, nullptr, 3},
      {"four-byte state", Behaviour::StateBytes, 0x06050403, false, 0, 0x06050403, nullptr, 4},
      {"five-byte state", Behaviour::StateBytes, 3, false, TLV_ERROR_INSUFFICIENT_BUFFER, kUntouched,
       "E CIpcClientConnection::OnIpcMessageReceived | CStateTlv::getSessionState | 0xFE110006", 5},
      {"seven-byte state", Behaviour::StateBytes, 3, false, TLV_ERROR_INSUFFICIENT_BUFFER, kUntouched,
       "E CIpcClientConnection::OnIpcMessageReceived | CStateTlv::getSessionState | 0xFE110006", 7},
      {"state attribute twice: the first counts", Behaviour::DuplicateState, 3, false, 0, 3, nullptr},
      {"unknown attributes before the state", Behaviour::UnknownAttributes, 4, false, 0, 4, nullptr},
      {"attribute longer than the message", Behaviour::HugeAttributeLength, 3, false, TLV_ERROR_INVALID_BUFFER,
       kUntouched, "E CIpcClientConnection::OnIpcMessageReceived | CStateTlv | 0xFE11000A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    newLines();
    auto agent = startAgent(testagent::script(c.behaviour, c.agentState, c.bytes));
    auto connection = connect();
    TunnelState state = kUntouched;
    int result = -1;
    {
      std::unique_ptr<DeadlinePusher> pusher(c.pushDeadlines ? new DeadlinePusher : nullptr);
      result = connection->doRequestAck(requestMessage()->get(), &state);
    }
    EXPECT_EQ(hexCode(result), hexCode(c.result));
    EXPECT_EQ(state, c.state);
    if (c.line) {
      EXPECT_THAT(newLines(), Contains(c.line));
    }
    connection.reset();
    agent->finish();
  }
}

// A grant is taken only while the negotiation of the constructor waits for
// it: one that arrives during a request, after a negotiation or without one,
// is logged and leaves the request waiting for its state.
TEST_F(IpcClientConnection, GrantDuringARequestIsIgnored) {
  using Steps = std::vector<ScriptedPeer::Step>;
  const std::string grant = grantMessage(0x6);
  struct Case {
    const char* label;
    uint32_t messageTypes;
    Steps script;
  };
  const Case cases[] = {
      {"after a negotiation", 0x6,
       {ScriptedPeer::accept(), ScriptedPeer::expectMessage(), ScriptedPeer::send(grant),
        ScriptedPeer::expectMessage(), ScriptedPeer::send(grant), ScriptedPeer::readToEnd()}},
      {"without a negotiation", 0,
       {ScriptedPeer::accept(), ScriptedPeer::expectMessage(), ScriptedPeer::send(grant),
        ScriptedPeer::readToEnd()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto agent = startAgent(c.script);
    auto connection = connect(c.messageTypes);
    newLines();
    TunnelState state = kUntouched;
    int result = -1;
    {
      // The grant has been handled once the next header read is posted
      // after its payload read.
      const unsigned reads = testctl::callCount("WSARecv");
      DeadlinePusher pusher([reads] { return testctl::callCount("WSARecv") >= reads + 2; });
      result = connection->doRequestAck(requestMessage()->get(), &state);
    }
    EXPECT_EQ(hexCode(result), hexCode(EVENT_ERROR_WAIT_TIMEOUT));
    EXPECT_EQ(state, kUntouched);
    const std::vector<std::string> expected = {
        "E CIpcClientConnection::OnNegotiateMessageTypesComplete | Unexpected IPC message types negotiation callback",
        returnLine(kDoRequestAck, "CIpcClientConnection::OnIpcMessageReceived", EVENT_ERROR_WAIT_TIMEOUT)};
    EXPECT_THAT(newLines(), IsSupersetOf(expected));
    connection.reset();
    agent->finish();
  }
}

// The deadlines are wall-clock time. With the clock frozen, a wait that
// nothing wakes lets its whole second pass at once, so a silent agent ends
// the negotiation or the request after exactly its deadline of frozen time.
TEST_F(IpcClientConnection, SilentAgentEndsTheWaitAfterExactlyItsDeadline) {
  struct Case {
    const char* label;
    uint32_t messageTypes;
    int64_t deadlineMilliseconds;
    int64_t clockMilliseconds;
  };
  // 30 s before the 32-bit seconds of the timers wrap (2038-01-19).
  const int64_t beforeTheWrap = (int64_t{1} << 31) * 1000 - 30000;
  const Case cases[] = {
      {"negotiation", 0x6, 10000, 1700000000000},
      {"request", 0, 60000, 1700000000000},
      {"negotiation across the wrap", 0x6, 10000, beforeTheWrap + 25000},
      {"request across the wrap", 0, 60000, beforeTheWrap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::freezeClock(c.clockMilliseconds);
    auto agent = startAgent({ScriptedPeer::accept(), ScriptedPeer::readToEnd()});
    int64_t before = wallClockMilliseconds();
    int status = -1;
    auto connection = std::make_unique<CIpcClientConnection>(&status, c.messageTypes, 0, L"vpninstall");
    if (c.messageTypes == 0) {
      ASSERT_EQ(status, 0);
      EXPECT_EQ(wallClockMilliseconds(), before) << "connecting waits for nothing";
      TunnelState state = kUntouched;
      EXPECT_EQ(hexCode(connection->doRequestAck(requestMessage()->get(), &state)), hexCode(EVENT_ERROR_WAIT_TIMEOUT));
    } else {
      EXPECT_EQ(hexCode(status), hexCode(EVENT_ERROR_WAIT_TIMEOUT));
    }
    EXPECT_EQ(wallClockMilliseconds() - before, c.deadlineMilliseconds);
    connection.reset();
    agent->finish();
  }
}

TEST_F(IpcClientConnection, RequestFailsWhereItsSendOrWaitFails) {
  struct Case {
    const char* label;
    const char* fault;
    DWORD error;
    int result;
    std::string line;
  };
  const Case cases[] = {
      {"send", "WSASend", WSAECONNRESET, SOCKETTRANSPORT_ERROR_WRITE,
       returnLine(kDoRequestAck, "CIpcTransport::writeIpc", SOCKETTRANSPORT_ERROR_WRITE)},
      {"wait", "MsgWaitForMultipleObjectsEx", ERROR_INVALID_HANDLE, EVENT_ERROR_WAIT_FAILED,
       returnLine(kDoRequestAck, "CEventList::WaitOnEvents", EVENT_ERROR_WAIT_FAILED)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    newLines();
    auto agent = startAgent(testagent::script(testagent::Behaviour::Silent));
    auto connection = connect();
    testctl::armFault(c.fault, 1, c.error);
    TunnelState state = kUntouched;
    EXPECT_EQ(hexCode(connection->doRequestAck(requestMessage()->get(), &state)),
              hexCode(c.result));
    EXPECT_EQ(state, kUntouched);
    EXPECT_THAT(newLines(), Contains(c.line));
    connection.reset();
    agent->finish();
  }
}

// A request names no reply handler (token 0) or the connection's owner
// (0xFFFFFFFF); any other token is another requester's and is refused unsent.
TEST_F(IpcClientConnection, RequestTokenDecidesWhetherItIsSent) {
  struct Case {
    uint32_t token;
    int result;
    TunnelState state;
    std::vector<int> agentSaw;
  };
  const Case cases[] = {
      {0, 0, 5, {15, kClosing}},
      {0xFFFFFFFF, 0, 5, {15, kClosing}},
      {5, GLOBAL_ERROR_BAD_PARAMETER, kUntouched, {kClosing}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "token " << c.token);
    newLines();
    std::vector<ScriptedPeer::Step> script = {ScriptedPeer::accept(), ScriptedPeer::readToEnd()};
    // The answer is a state without the response flag, which needs no token.
    if (c.result == 0) script = testagent::script(testagent::Behaviour::Unsolicited, 5);
    auto agent = startAgent(script);
    auto connection = connect();
    TunnelState state = kUntouched;
    EXPECT_EQ(hexCode(connection->doRequestAck(requestMessage(15, c.token)->get(), &state)), hexCode(c.result));
    EXPECT_EQ(state, c.state);
    if (c.result != 0) {
      EXPECT_THAT(newLines(), IsEmpty());
    }
    connection.reset();
    agent->finish();
    EXPECT_EQ(receivedIds(*agent), c.agentSaw);
  }
}

TEST_F(IpcClientConnection, TerminatedConnectionClosesOnceAndSendsNothingMore) {
  auto agent = startAgent({ScriptedPeer::accept(), ScriptedPeer::readToEnd()});
  auto connection = connect();
  connection->terminateIpc();
  connection->terminateIpc();
  TunnelState state = kUntouched;
  EXPECT_EQ(connection->doRequestAck(requestMessage()->get(), &state), GLOBAL_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(state, kUntouched);
  connection.reset();
  agent->finish();
  EXPECT_THAT(receivedIds(*agent), ElementsAre(kClosing));
  EXPECT_TRUE(agent->sawEnd());
}

// After a request with id 1 has its answer, a non-zero state counts only
// once a state 0 has arrived on the connection.
class StateGate : public IpcClientConnection {
 protected:
  // The agent answers a first request, of id 1, with 7, then plays `rest`.
  void answerRequestOne(std::vector<ScriptedPeer::Step> rest) {
    std::vector<ScriptedPeer::Step> script = {ScriptedPeer::accept(), ScriptedPeer::expectMessage(), answerWith(7)};
    script.insert(script.end(), rest.begin(), rest.end());
    agent_ = startAgent(script);
    connection_ = connect();
    TunnelState state = kUntouched;
    ASSERT_EQ(connection_->doRequestAck(requestMessage(1)->get(), &state), 0);
    EXPECT_EQ(state, 7u);
  }
  void TearDown() override {
    connection_.reset();
    if (agent_) agent_->finish();
    IpcClientConnection::TearDown();
  }

  std::unique_ptr<ScriptedPeer> agent_;
  std::unique_ptr<CIpcClientConnection> connection_;
};

TEST_F(StateGate, HoldsBackNonZeroStatesUntilAZero) {
  answerRequestOne({ScriptedPeer::expectMessage(), answerWith(3), answerWith(0, false), ScriptedPeer::expectMessage(),
                    answerWith(3), ScriptedPeer::readToEnd()});
  TunnelState state = kUntouched;
  ASSERT_EQ(connection_->doRequestAck(requestMessage()->get(), &state), 0);
  EXPECT_EQ(state, 0u) << "the 3 before it was held back";
  ASSERT_EQ(connection_->doRequestAck(requestMessage()->get(), &state), 0);
  EXPECT_EQ(state, 3u) << "after a 0, a 3 counts at once";
}

TEST_F(StateGate, HeldBackStateIsATimeoutWhenNothingFollows) {
  answerRequestOne({ScriptedPeer::expectMessage(), answerWith(3), ScriptedPeer::readToEnd()});
  TunnelState state = kUntouched;
  {
    DeadlinePusher pusher;
    EXPECT_EQ(hexCode(connection_->doRequestAck(requestMessage()->get(), &state)), hexCode(EVENT_ERROR_WAIT_TIMEOUT));
  }
  EXPECT_EQ(state, kUntouched) << "neither the held-back 3 nor the earlier 7";
}

TEST_F(IpcClientConnection, AnswerAfterTheDeadlineIsOnlyLogged) {
  std::promise<void> answerNow;
  std::shared_future<void> answerSignal = answerNow.get_future().share();
  auto agent = startAgent({
      ScriptedPeer::accept(),
      ScriptedPeer::expectMessage(),
      ScriptedPeer::run([answerSignal](ScriptedPeer&) { answerSignal.wait(); }),
      // A notification while no request is outstanding is dropped without a line.
      ScriptedPeer::send(testagent::stateReply("", 7, false)),
      answerWith(0),
      ScriptedPeer::expectMessage(),
      answerWith(4),
      ScriptedPeer::readToEnd(),
  });
  auto connection = connect();
  TunnelState state = kUntouched;
  {
    DeadlinePusher pusher;
    EXPECT_EQ(connection->doRequestAck(requestMessage()->get(), &state), EVENT_ERROR_WAIT_TIMEOUT);
  }
  newLines();
  answerNow.set_value();
  const std::string unexpected =
      "W CIpcClientConnection::OnIpcMessageReceived | Unexpected response received callback.  No outstanding request";
  std::vector<std::string> late;
  for (int wait = 0; wait < 10 && late.empty(); ++wait) {
    context_->getEventList().WaitOnEvents();
    late = newLines();
  }
  // One wait more: a line for either late message has had its chance.
  context_->getEventList().WaitOnEvents();
  for (const std::string& line : newLines()) late.push_back(line);
  EXPECT_THAT(late, ElementsAre(unexpected));
  EXPECT_EQ(state, kUntouched);
  EXPECT_EQ(connection->doRequestAck(requestMessage()->get(), &state), 0);
  EXPECT_EQ(state, 4u) << "the next request gets its own answer";
  connection.reset();
  agent->finish();
}

// Messages that keep arriving wake every wait, yet the deadline still ends
// the request: unrelated notifications and replies that match no request.
TEST_F(IpcClientConnection, StreamOfUnrelatedMessagesDoesNotHoldOffTheDeadline) {
  auto agent = startAgent({
      ScriptedPeer::accept(),
      ScriptedPeer::expectMessage(),
      ScriptedPeer::run([](ScriptedPeer& peer) {
        std::string unmatched = testagent::stateReply(peer.lastMessage(), 0);
        unmatched[16] = static_cast<char>(unmatched[16] + 1);  // another word 2
        const std::string unrelated = ipcwire::header(14, 4, false, 0, 0, 0, 0);
        // Until the client has gone.
        try {
          for (;;) {
            peer.connection().send(unrelated + unmatched);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        } catch (const std::exception&) {
        }
      }),
  });
  auto connection = connect();
  TunnelState state = kUntouched;
  {
    DeadlinePusher pusher;
    EXPECT_EQ(hexCode(connection->doRequestAck(requestMessage()->get(), &state)), hexCode(EVENT_ERROR_WAIT_TIMEOUT));
  }
  EXPECT_EQ(state, kUntouched);
  EXPECT_THAT(lines(), Contains("I CIpcClientConnection::OnIpcMessageReceived | unexpected: 14 (expected 15)"));
  connection.reset();
  agent->finish();
}
