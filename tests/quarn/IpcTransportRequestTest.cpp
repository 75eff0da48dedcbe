// Requests and the message-type negotiation on the IPC transport: sequence
// numbers and their wrap, what is never numbered, failed sends, the request
// and answer bytes of a negotiation on both sides of a connection.
#include "IpcTransportFixture.h"
#include "WireBytes.h"

#include "vpn/include/TcpListenTransport.h"

#include <gmock/gmock.h>

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

std::string wire(const std::string& hexText) {
  wirebytes::Bytes bytes = wirebytes::hex(hexText);
  return std::string(bytes.begin(), bytes.end());
}

// A message-type message (id 0, type 5) with these attribute bytes.
std::string typesMessage(const std::string& attributesHex) {
  std::string attributes = wire(attributesHex);
  return ipcwire::header(0, 5, false, 0, 0, 0, static_cast<uint16_t>(attributes.size())) + attributes;
}

std::string stateRequest(uint32_t word1, uint32_t word2) { return wireMessage(15, 4, false, word1, word2, 0, "?"); }

}  // namespace

TEST_F(IpcTransportTest, SequenceNumbersWrapFromTheLargestToOne) {
  connectTo({ScriptedPeer::expectMessage(), ScriptedPeer::expectMessage(), ScriptedPeer::readToEnd()});
  IpcSequenceNumber = 0xFFFFFFFF;
  CScopedIpcMessage first = messageBuffer(stateRequest(0xFFFFFFFF, 0));
  CScopedIpcMessage second = messageBuffer(stateRequest(0xFFFFFFFF, 0));
  ASSERT_EQ(transport_->writeIpc(first.get()), 0);
  ASSERT_EQ(transport_->writeIpc(second.get()), 0);
  EXPECT_EQ(IpcSequenceNumber, 2u);
  EXPECT_EQ(CIpcMessage::getResponseInfo(first.get()).responseWord2, 0xFFFFFFFFu) << "stamped in the caller's buffer";
  ASSERT_EQ(transport_->pendingReplies.size(), 2u);
  EXPECT_EQ(transport_->pendingReplies.front()->responseWord2, 0xFFFFFFFFu);
  EXPECT_EQ(transport_->pendingReplies.back()->responseWord2, 1u);
  terminateAndFinish();
  std::vector<std::string> received = peer_->messages();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(ipcwire::word(received[0], 16), 0xFFFFFFFFu);
  EXPECT_EQ(ipcwire::word(received[1], 16), 1u);
}

TEST_F(IpcTransportTest, RequestsWithoutTokenAndRepliesKeepTheirWord2AndAwaitNothing) {
  connectTo({ScriptedPeer::expectMessage(), ScriptedPeer::expectMessage(), ScriptedPeer::readToEnd()});
  IpcSequenceNumber = 40;
  std::string noToken = stateRequest(0, 0x55);
  std::string reply = wireMessage(15, 4, true, 0xFFFFFFFF, 0x66, 7, "!");
  CScopedIpcMessage request = messageBuffer(noToken);
  CScopedIpcMessage response = messageBuffer(reply);
  ASSERT_EQ(transport_->writeIpc(request.get()), 0);
  ASSERT_EQ(transport_->writeIpc(response.get()), 0);
  EXPECT_EQ(IpcSequenceNumber, 40u);
  EXPECT_EQ(transport_->pendingReplyCount(), 0u);
  terminateAndFinish();
  EXPECT_THAT(peer_->messages(), ElementsAre(noToken, reply, ipcwire::closingMessage()));
}

namespace {

struct SendFailureCase {
  const char* name;
  DWORD error;
  int status;
};

void PrintTo(const SendFailureCase& c, std::ostream* out) { *out << c.name; }

class SendFailure : public IpcTransportTest, public testing::WithParamInterface<SendFailureCase> {};

}  // namespace

TEST_P(SendFailure, FailedSendReturnsItsCodeAndLeavesThePendingListAsItWas) {
  connectTo({ScriptedPeer::expectMessage(), ScriptedPeer::readToEnd()});
  CScopedIpcMessage earlier = messageBuffer(stateRequest(0xFFFFFFFF, 0));
  ASSERT_EQ(transport_->writeIpc(earlier.get()), 0);
  uint32_t earlierNumber = transport_->pendingReplies.front()->responseWord2;
  newLines();
  testctl::armFault("WSASend", 1, GetParam().error);
  CScopedIpcMessage failing = messageBuffer(stateRequest(0xFFFFFFFF, 0));
  EXPECT_EQ(transport_->writeIpc(failing.get()), GetParam().status);
  ASSERT_EQ(transport_->pendingReplies.size(), 1u);
  EXPECT_EQ(transport_->pendingReplies.front()->responseWord2, earlierNumber);
  char line[96];
  std::snprintf(line, sizeof line, "E CIpcTransport::writeIpc | CSocketTransport::writeSocketBlocking | 0x%08X",
                static_cast<unsigned>(GetParam().status));
  EXPECT_THAT(transportLines(newLines()), ElementsAre(line));
  terminateAndFinish();
}

INSTANTIATE_TEST_SUITE_P(Table, SendFailure,
                         testing::Values(SendFailureCase{"WouldBlock", WSAEWOULDBLOCK,
                                                         SOCKETTRANSPORT_ERROR_WRITE_WOULD_BLOCK},
                                         SendFailureCase{"Reset", WSAECONNRESET, SOCKETTRANSPORT_ERROR_WRITE}),
                         [](const testing::TestParamInfo<SendFailureCase>& info) { return info.param.name; });

namespace {

struct TokenCase {
  const char* name;
  testctl::ProcessToken token;
  bool pidZero;
};

void PrintTo(const TokenCase& c, std::ostream* out) { *out << c.name; }

class NegotiationRequest : public IpcTransportTest, public testing::WithParamInterface<TokenCase> {};

std::string littleEndian(uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
  return out;
}

}  // namespace

TEST_P(NegotiationRequest, CarriesBitmapNameProcessAndModeInThatOrder) {
  testctl::setProcessToken(GetParam().token);
  connectTo({ScriptedPeer::expectMessage(), ScriptedPeer::readToEnd()});
  ASSERT_EQ(transport_->negotiateMessageTypes(0x1018, "abc"), 0);
  terminateAndFinish();
  std::string process = littleEndian(GetParam().pidZero ? 0 : GetCurrentProcessId());
  std::string expected = wire("4F 54 56 58 1A 00 20 00") + std::string(16, '\0') + wire("05 00") +
                         wire("00 01 00 04 18 10 00 00 00 02 00 04 61 62 63 00 00 04 00 04") + process +
                         wire("00 05 00 04 00 00 00 00");
  std::vector<std::string> received = peer_->messages();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(wirebytes::hexText({received[0].begin(), received[0].end()}),
            wirebytes::hexText({expected.begin(), expected.end()}));
  EXPECT_EQ(transport_->pendingReplyCount(), 0u) << "the request is not numbered";
}

INSTANTIATE_TEST_SUITE_P(
    Table, NegotiationRequest,
    testing::Values(TokenCase{"ElevatedFullToken", {"S-1-5-21-1-2-3-500", true, TokenElevationTypeFull}, true},
                    TokenCase{"LimitedToken", {"S-1-5-21-1-2-3-1001", false, TokenElevationTypeLimited}, false},
                    TokenCase{"ElevatedWithoutLinkedToken",
                              {"S-1-5-21-1-2-3-500", true, TokenElevationTypeDefault}, false}),
    [](const testing::TestParamInfo<TokenCase>& info) { return info.param.name; });

namespace {

// An answer: bitmap 0x1018, no notification, name "abc", policy 2, count 1.
const std::string kAnswerAttributes =
    "00 01 00 04 18 10 00 00 80 03 00 00 00 02 00 04 61 62 63 00 00 06 00 04 02 00 00 00 00 07 00 04 01 00 00 00";

struct AnswerCase {
  const char* name;
  std::string answer;
  IpcEvent expected;
  uint32_t granted;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class NegotiationAnswer : public IpcTransportTest, public testing::WithParamInterface<AnswerCase> {};

}  // namespace

TEST_P(NegotiationAnswer, ReachesTheClientOwnerOnceWithWhatWasRead) {
  const AnswerCase& c = GetParam();
  connectTo({ScriptedPeer::expectMessage(), ScriptedPeer::send(c.answer), ScriptedPeer::readToEnd()});
  ASSERT_EQ(transport_->negotiateMessageTypes(0x1018, "abc"), 0);
  ASSERT_TRUE(pumpUntilEvents(1));
  for (int i = 0; i < 5; ++i) pumpOnce();
  ASSERT_EQ(owner_.events.size(), 1u);
  const IpcEvent& got = owner_.events[0];
  EXPECT_EQ(got.what, "negotiated");
  EXPECT_EQ(got.status, c.expected.status);
  EXPECT_EQ(got.bitmap, c.expected.bitmap);
  EXPECT_EQ(got.name, c.expected.name);
  EXPECT_EQ(got.policy, c.expected.policy);
  EXPECT_EQ(got.count, c.expected.count);
  EXPECT_EQ(transport_->getGrantedBitmap(), c.granted);
  terminateAndFinish();
  EXPECT_EQ(transport_->getGrantedBitmap(), 0u) << "termination forgets the grant";
}

INSTANTIATE_TEST_SUITE_P(
    Table, NegotiationAnswer,
    testing::Values(
        AnswerCase{"Granted", typesMessage(kAnswerAttributes), {"negotiated", 0, "", false, 0x1018, "abc", 2, 1},
                   0x1018},
        AnswerCase{"OnlyTheBitmap", typesMessage("00 01 00 04 04 00 00 00"), {"negotiated", 0, "", false, 4, "", 0, 0},
                   4},
        AnswerCase{"PeerClosesWhilePending", ipcwire::closingMessage(),
                   {"negotiated", IPCTRANSPORT_ERROR_PEER_SHUTTING_DOWN, "", false, 0, "", 0, 0}, 0},
        // A policy of eight bytes fails after the name was read.
        AnswerCase{"PolicyTooLong",
                   typesMessage("00 01 00 04 18 10 00 00 00 02 00 04 61 62 63 00 00 06 00 08 01 00 00 00 00 00 00 00"),
                   {"negotiated", TLV_ERROR_INSUFFICIENT_BUFFER, "", false, 0, "abc", 0, 0}, 0}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

// Once its answer has arrived the negotiation is over: a later failure of
// the connection reaches the owner as a failed read, not as a second answer.
TEST_F(IpcTransportTest, FailureAfterTheAnswerIsNoSecondAnswer) {
  connectTo({ScriptedPeer::expectMessage(),
             ScriptedPeer::send(typesMessage("00 01 00 04 04 00 00 00") + ipcwire::closingMessage()),
             ScriptedPeer::readToEnd()});
  ASSERT_EQ(transport_->negotiateMessageTypes(4, "abc"), 0);
  ASSERT_TRUE(pumpUntilEvents(2));
  EXPECT_EQ(owner_.events[0].what, "negotiated");
  EXPECT_EQ(owner_.events[1].what, "message");
  EXPECT_EQ(owner_.events[1].status, IPCTRANSPORT_ERROR_PEER_SHUTTING_DOWN);
  EXPECT_TRUE(owner_.events[1].nullMessage);
  terminateAndFinish();
}

TEST_F(IpcTransportTest, NotificationReachesTheClientOwnerAndReadingGoesOn) {
  std::string notification = typesMessage("00 01 00 04 18 00 00 00 80 03 00 01 00 02 00 04 78 79 7A 00");
  std::string after = wireMessage(14, 4, false, 0, 0, 0, "next");
  connectTo({ScriptedPeer::send(notification + after), ScriptedPeer::readToEnd()});
  ASSERT_TRUE(pumpUntilEvents(2));
  EXPECT_EQ(owner_.events[0].what, "notification");
  EXPECT_EQ(owner_.events[0].bitmap, 0x18u);
  EXPECT_EQ(owner_.events[0].name, "xyz");
  EXPECT_EQ(owner_.events[1].message, after);
  EXPECT_EQ(transport_->getGrantedBitmap(), 0u) << "a notification grants nothing";
  terminateAndFinish();
}

namespace {

class RecordingDepot : public IIpcTransportDepotCB {
 public:
  void OnIpcMessageReceived(int status, uint8_t* message, CIpcTransportTracker* tracker) override {
    received.push_back({status, message ? copyOf(message) : "", tracker});
  }
  void OnNegotiateMessageTypesRequest(uint8_t* message, CIpcTransportTracker* tracker) override {
    requests.push_back({0, copyOf(message), tracker});
  }
  struct Seen {
    int status;
    std::string message;
    CIpcTransportTracker* tracker;
  };
  std::vector<Seen> received;
  std::vector<Seen> requests;
};

// Accepts one connection and wraps it in a depot-side transport.
class Acceptor : public IListenSocketTransportCB {
 public:
  int OnTransportInitiateComplete(int) override { return 0; }
  int OnSocketReadComplete(int, unsigned char*, uint32_t, void*) override { return 0; }
  int OnSocketWriteComplete(int, unsigned char*, uint32_t, void*) override { return 0; }
  int OnSocketAcceptComplete(int status, CAcceptedSocketInfo* info) override {
    if (status != 0) return 1;
    return onAccept(*info);
  }
  std::function<int(const CAcceptedSocketInfo&)> onAccept;
};

class DepotSide : public IpcTransportTest {
 protected:
  void SetUp() override {
    IpcTransportTest::SetUp();
    int status = -1;
    listener_ = std::make_unique<CTcpListenTransport>(&status, 0, &acceptor_);
    ASSERT_EQ(status, 0);
    CIPAddr address;
    ASSERT_EQ(address.setIPAddress("127.0.0.1"), 0);
    ASSERT_EQ(listener_->initiateListening(address, 0, 5), 0);
    port_ = ntohs(reinterpret_cast<const SOCKADDR_IN*>(&listener_->getLocalAddress())->sin_port);
  }
  void TearDown() override {
    depotSide_.reset();
    listener_.reset();
    IpcTransportTest::TearDown();
  }
  // The peer connects and plays `script`; the accepted socket gets a depot-side transport.
  void accept(std::vector<ScriptedPeer::Step> script) {
    script.insert(script.begin(), ScriptedPeer::connectTo(port_));
    peer_ = std::make_unique<ScriptedPeer>(std::move(script));
    acceptor_.onAccept = [this](const CAcceptedSocketInfo& info) {
      int status = -1;
      depotSide_ = std::make_unique<TestIpcTransport>(&status, info, &depot_, tracker());
      return status;
    };
    peer_->start();
    ASSERT_TRUE(pumpUntil([&] { return depotSide_ != nullptr; }));
    ASSERT_EQ(depotSide_->initiateIpcReads(), 0);
  }
  CIpcTransportTracker* tracker() { return reinterpret_cast<CIpcTransportTracker*>(&trackerTag_); }

  Acceptor acceptor_;
  RecordingDepot depot_;
  std::unique_ptr<CTcpListenTransport> listener_;
  std::unique_ptr<TestIpcTransport> depotSide_;
  uint16_t port_ = 0;
  int trackerTag_ = 0;
};

}  // namespace

TEST_F(DepotSide, RequestGoesToTheDepotOwnerAndAnswerAndNotificationCarryTheirAttributes) {
  std::string request = typesMessage("00 01 00 04 18 10 00 00 00 02 00 04 61 62 63 00");
  accept({ScriptedPeer::send(request), ScriptedPeer::readToEnd()});
  ASSERT_TRUE(pumpUntil([&] { return !depot_.requests.empty(); }));
  EXPECT_EQ(depot_.requests[0].message, request);
  EXPECT_EQ(depot_.requests[0].tracker, tracker());
  EXPECT_EQ(depotSide_->getGrantedBitmap(), 0x1018u) << "the bitmap of the last message without notification flag";
  ASSERT_EQ(depotSide_->sendMessageTypes(false, 0x1018, "abc", 2, 1), 0);
  ASSERT_EQ(depotSide_->sendMessageTypes(true, 0x18, "", 0, 0), 0);
  EXPECT_EQ(depotSide_->terminateIpcConnection(), 0);
  peer_->finish();
  EXPECT_THAT(peer_->messages(),
              ElementsAre(typesMessage(kAnswerAttributes),
                          typesMessage("00 01 00 04 18 00 00 00 80 03 00 01 00 06 00 04 00 00 00 00 00 07 00 04 00 00 "
                                       "00 00"),
                          ipcwire::closingMessage()));
  EXPECT_THAT(transportLines(lines()), IsEmpty());
}

TEST_F(DepotSide, AnswerGoesWithoutANameThatCannotBeAdded) {
  accept({ScriptedPeer::expectMessage(), ScriptedPeer::readToEnd()});
  ASSERT_EQ(depotSide_->sendMessageTypes(false, 1, std::string(65535, 'n'), 0, 0), 0);
  EXPECT_EQ(depotSide_->terminateIpcConnection(), 0);
  peer_->finish();
  ASSERT_FALSE(peer_->messages().empty());
  EXPECT_EQ(peer_->messages()[0],
            typesMessage("00 01 00 04 01 00 00 00 80 03 00 00 00 06 00 04 00 00 00 00 00 07 00 04 00 00 00 00"));
  char line[112];
  std::snprintf(line, sizeof line,
                "E CIpcTransport::sendMessageTypes | CMessageTypeBitmapTlv::SetApplicationName | 0x%08X",
                static_cast<unsigned>(TLV_ERROR_MAX_VALUE_LEN_EXCEEDED));
  EXPECT_THAT(transportLines(lines()), ElementsAre(line));
}

TEST_F(DepotSide, NotificationFromAClientIsDroppedAndReadingGoesOn) {
  std::string after = wireMessage(14, 4, false, 0xFFFFFFFF, 3, 0, "next");
  accept({ScriptedPeer::send(typesMessage("00 01 00 04 18 00 00 00 80 03 00 01") + after), ScriptedPeer::readToEnd()});
  ASSERT_TRUE(pumpUntil([&] { return !depot_.received.empty(); }));
  EXPECT_EQ(depot_.received[0].message, after);
  EXPECT_EQ(depot_.received[0].tracker, tracker());
  EXPECT_TRUE(depot_.requests.empty());
  EXPECT_THAT(transportLines(lines()),
              ElementsAre("E CIpcTransport::OnSocketReadComplete | Bitmap message notification received by a Depot "
                          "transport"));
  EXPECT_EQ(depotSide_->connectIpc(0), IPCTRANSPORT_ERROR_TRANSPORT_ALREADY_IN_USE);
  EXPECT_EQ(depotSide_->negotiateMessageTypes(1, "app"), IPCTRANSPORT_ERROR_NOT_PEER_TRANSPORT);
  EXPECT_EQ(depotSide_->terminateIpcConnection(), 0);
  peer_->finish();
}

TEST_F(DepotSide, ConstructionRefusesANullOwnerAndASocketOfAnotherKind) {
  accept({ScriptedPeer::readToEnd()});
  CAcceptedSocketInfo info;
  info.socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  ASSERT_NE(info.socket, INVALID_SOCKET);
  int status = -1;
  CIpcTransport ownerless(&status, info, nullptr, tracker());
  EXPECT_EQ(status, IPCTRANSPORT_ERROR_BAD_PARAMETER);
  info.kind = kTransportKindUdp;
  CIpcTransport datagram(&status, info, &depot_, tracker());
  EXPECT_EQ(status, SOCKETTRANSPORT_ERROR_BAD_PARAMETER);
  EXPECT_EQ(datagram.initiateIpcReads(), IPCTRANSPORT_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(closesocket(info.socket), 0) << "a refused socket stays the caller's";
  EXPECT_EQ(depotSide_->terminateIpcConnection(), 0);
  peer_->finish();
}
