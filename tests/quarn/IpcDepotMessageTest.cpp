// Messages through the depot: the handler of the message's type, what it is
// told about the sender's grant, the acknowledgement that answers what no
// handler takes (byte for byte), the tracker id stamped into a request and
// carried back to the client, and sends that fail.
#include "IpcDepotFixture.h"

#include "vpn/Common/TLV/IPCTLV.h"

#include "WireBytes.h"

#include <gmock/gmock.h>

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

enum class Registration { None, NullEntry, Incapable, Consumes };

struct HandlerCase {
  const char* title;
  Registration registration;
  uint32_t requestedGrant;  // 0: the sender never negotiates
  bool exclusive, fullClient, management;
  bool acknowledged;
  std::vector<std::string> lines;
};

const char* const kNoHandler =
    "W CIpcDepot::OnIpcMessageReceived | No handler registered for message type 3, ID 20, responding with incapable "
    "message.";
const char* const kNullHandler =
    "E CIpcDepot::OnIpcMessageReceived | Registered callback address for message type 3, ID 20, is NULL, responding "
    "with incapable message.";

const HandlerCase kHandlerCases[] = {
    {"no handler", Registration::None, 0, false, false, false, true, {kNoHandler}},
    {"a null entry", Registration::NullEntry, 0, false, false, false, true, {kNullHandler}},
    {"incapable, exclusive grant", Registration::Incapable, 0x101C, true, false, false, true, {}},
    {"consumed, full-client grant", Registration::Consumes, 0x0519, false, true, false, false, {}},
    {"consumed, management grant", Registration::Consumes, 0x1818, false, false, true, false, {}},
    {"consumed, no grant", Registration::Consumes, 0, false, false, false, false, {}},
};

// A request of type 3, id 20 that expects its reply through the owner.
std::string typeThreeRequest(uint32_t word1) {
  int status = -1;
  CIPCTLV request(&status, 20, 3, word1);
  EXPECT_EQ(status, 0);
  CScopedIpcMessage message;
  EXPECT_EQ(request.getIpcMessage(message.outPointer()), 0);
  return std::string(reinterpret_cast<const char*>(message.get()), CIpcMessage::getMessageSize(message.get()));
}

std::string asText(const wirebytes::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string u32(uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
  return out;
}

}  // namespace

TEST_F(IpcDepotTest, TheHandlerOfTheTypeServesOrTheDepotAcknowledges) {
  for (const HandlerCase& c : kHandlerCases) {
    SCOPED_TRACE(c.title);
    clients_.clear();
    ASSERT_TRUE(pumpUntilAllMarked());
    RecordingHandler handler;
    handler.incapable = c.registration == Registration::Incapable;
    if (c.registration != Registration::None) {
      ASSERT_EQ(depot_->registerMessageTypeHandler(3, c.registration == Registration::NullEntry ? nullptr : &handler),
                0);
    }
    DepotClient& client = connectClient();
    if (c.requestedGrant != 0) {
      ASSERT_EQ(client.transport->negotiateMessageTypes(c.requestedGrant, "sender"), 0);
      ASSERT_TRUE(pumpUntil([&] { return !client.negotiations.empty(); }));
      ASSERT_EQ(client.negotiations[0].grant, c.requestedGrant);
    }
    depotLines();
    std::string request = typeThreeRequest(0xFFFFFFFF);
    ASSERT_EQ(client.transport->writeIpc(bytes(request)), 0);
    settle();

    bool called = c.registration == Registration::Incapable || c.registration == Registration::Consumes;
    ASSERT_EQ(handler.calls.size(), called ? 1u : 0u);
    if (called) {
      EXPECT_EQ(handler.calls[0].hasExclusive, c.exclusive);
      EXPECT_EQ(handler.calls[0].isFullClient, c.fullClient);
      EXPECT_EQ(handler.calls[0].hasManagementApp, c.management);
    }
    if (c.acknowledged) {
      uint32_t id = depot_->trackers.back()->trackerId;
      ASSERT_EQ(client.messages.size(), 1u);
      EXPECT_EQ(client.messages[0], acknowledgementBytes(20, 0xFFFFFFFF, ipcwire::word(request, 16), id));
      EXPECT_EQ(client.transport->pendingReplyCount(), 0u);
    } else {
      EXPECT_THAT(client.messages, IsEmpty());
      EXPECT_EQ(client.transport->pendingReplyCount(), 1u);
    }
    EXPECT_EQ(depotLines(), c.lines);
    if (c.registration != Registration::None) {
      ASSERT_EQ(depot_->removeMessageTypeHandler(3), 0);
    }
  }
}

TEST_F(IpcDepotTest, TheAcknowledgementCarriesTheTrackerIdOnlyForARequestExpectingAReply) {
  LoopbackPeer first = connectPeer();
  LoopbackPeer second = connectPeer();
  ASSERT_EQ(depot_->tracker(1).trackerId, 2u);
  // Word 1 non-zero: word 3 becomes the tracker id.
  second.send(ipcwire::header(20, 3, false, 0x1234, 0x77, 0x55, 0));
  std::string expected = asText(wirebytes::hex("4F545658 1A00 0800 34120000 00000000 77000000 02000000 80 0C"
                                               "0001 0004 14000000"));
  EXPECT_EQ(receiveFrom(second, expected.size()), expected);
  // Word 1 zero: no reply is expected and word 3 stays as sent.
  first.send(ipcwire::header(21, 3, false, 0, 0x77, 0x55, 0));
  expected = acknowledgementBytes(21, 0, 0x77, 0x55);
  EXPECT_EQ(receiveFrom(first, expected.size()), expected);
  // A reply expects none, whatever its word 1: word 3 stays as sent. (The
  // transport hands on only replies it matched, so the depot is called here.)
  std::string reply = ipcwire::header(22, 3, true, 0x1234, 0x77, 0x55, 0);
  depot_->OnIpcMessageReceived(0, reinterpret_cast<uint8_t*>(&reply[0]), &depot_->tracker(0));
  expected = acknowledgementBytes(22, 0x1234, 0x77, 0x55);
  EXPECT_EQ(receiveFrom(first, expected.size()), expected);
}

TEST_F(IpcDepotTest, AStateRequestIsStampedByTheDepotAndItsReplyMatchedByTheClient) {
  RecordingHandler handler;
  ASSERT_EQ(depot_->registerMessageTypeHandler(4, &handler), 0);
  connectClient();
  DepotClient& client = connectClient();
  uint32_t id = depot_->tracker(1).trackerId;
  IpcSequenceNumber = 41;

  int status = -1;
  CStateTlv request(&status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(request.setUserTunnelStateOnly(), 0);
  CScopedIpcMessage requestMessage;
  ASSERT_EQ(request.getIpcMessage(requestMessage.outPointer()), 0);
  ASSERT_EQ(client.transport->writeIpc(requestMessage.get()), 0);
  ASSERT_TRUE(pumpUntil([&] { return !handler.received.empty(); }));

  ASSERT_EQ(handler.received.size(), 1u);
  const std::string& stamped = handler.received[0];
  EXPECT_EQ(ipcwire::word(stamped, 8), 0xFFFFFFFFu);
  EXPECT_EQ(ipcwire::word(stamped, 16), 41u);
  EXPECT_EQ(ipcwire::word(stamped, 20), id);

  // The agent answers from the stamped request: word 3 differs from what the client sent.
  CScopedIpcMessage reply;
  ASSERT_EQ(CIpcMessage::buildIpcMessage(8, 15, 4, CIpcMessage::getResponseInfo(bytes(handler.received[0])), true,
                                         reply.outPointer()),
            0);
  const std::string state = std::string("\x00\x01\x00\x04", 4) + u32(3);
  std::copy(state.begin(), state.end(), reply.get() + kIpcHeaderLength);
  ASSERT_EQ(depot_->tracker(1).transport->writeIpc(reply.get()), 0);
  ASSERT_TRUE(pumpUntil([&] { return !client.messages.empty(); }));

  ASSERT_EQ(client.messages.size(), 1u);
  EXPECT_EQ(ipcwire::word(client.messages[0], 20), id);
  CStateTlv answer(&status, bytes(client.messages[0]));
  ASSERT_EQ(status, 0);
  uint32_t tunnelState = 0;
  ASSERT_EQ(answer.getSessionState(&tunnelState), 0);
  EXPECT_EQ(tunnelState, 3u);
  EXPECT_EQ(client.transport->pendingReplyCount(), 0u);
}

TEST_F(IpcDepotTest, AnAcknowledgementThatWouldBlockLeavesTheConnectionAndAFailedOneMarksIt) {
  struct {
    DWORD error;
    bool marked;
    std::vector<std::string> lines;
  } cases[] = {
      {WSAEWOULDBLOCK, false,
       {kNoHandler, "E CIpcDepot::sendIncapableResponse | CIpcTransport::writeIpc | 0xFE1E0026",
        "E CIpcDepot::OnIpcMessageReceived | CIpcDepot::sendIncapableResponse | 0xFE1E0026"}},
      {WSAECONNRESET, true, {kNoHandler, "E CIpcDepot::sendIncapableResponse | CIpcTransport::writeIpc | 0xFE1E000B"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    LoopbackPeer peer = connectPeer();
    CIpcTransportTracker& tracker = *depot_->trackers.back();
    depotLines();
    testctl::armFault("WSASend", 1, c.error);
    peer.send(ipcwire::header(20, 3, false, 0xFFFFFFFF, 1, 0, 0));
    ASSERT_TRUE(pumpUntilLogged(c.lines[1].substr(2)));
    EXPECT_EQ(tracker.markedForDeletion, c.marked);
    EXPECT_EQ(depotLines(), c.lines);
    EXPECT_EQ(peer.receiveAvailable(), "");
  }
}

TEST_F(IpcDepotTest, AMessageFromAConnectionOutsideTheListIsDropped) {
  int status = -1;
  CIpcTransportTracker stray(&status, nullptr, CAcceptedSocketInfo{}, 7);
  std::string request = ipcwire::header(20, 3, false, 0xFFFFFFFF, 1, 0, 0);
  depot_->OnIpcMessageReceived(0, bytes(request), &stray);
  EXPECT_EQ(ipcwire::word(request, 20), 0u);
  EXPECT_THAT(depotLines(), ElementsAre("E CIpcDepot::OnIpcMessageReceived | Unable to validate the IPC transport. IPC "
                                        "message type 3, ID 20, discarded."));
}

TEST_F(IpcDepotTest, ATypeTakesOneHandlerUntilItIsRemoved) {
  RecordingHandler first, second;
  EXPECT_EQ(depot_->registerMessageTypeHandler(3, &first), 0);
  EXPECT_EQ(depot_->registerMessageTypeHandler(3, &second), IPCDEPOT_ERROR_CB_ALREADY_REGISTERED_FOR_MESSAGE_TYPE);
  EXPECT_EQ(depot_->registerMessageTypeHandler(4, nullptr), 0);
  EXPECT_EQ(depot_->registerMessageTypeHandler(4, &second), IPCDEPOT_ERROR_CB_ALREADY_REGISTERED_FOR_MESSAGE_TYPE);
  EXPECT_EQ(depot_->removeMessageTypeHandler(3), 0);
  EXPECT_EQ(depot_->removeMessageTypeHandler(3), IPCDEPOT_ERROR_BAD_PARAMETER);
  EXPECT_EQ(depot_->registerMessageTypeHandler(3, &second), 0);

  LoopbackPeer peer = connectPeer();
  peer.send(ipcwire::header(20, 3, false, 0, 0, 0, 0));
  ASSERT_TRUE(pumpUntil([&] { return !second.calls.empty(); }));
  EXPECT_THAT(first.calls, IsEmpty());
  EXPECT_EQ(second.calls.size(), 1u);
  EXPECT_THAT(depotLines(),
              ElementsAre("E CIpcDepot::registerMessageTypeHandler | CIpcDepot::registerMessageTypeHandler | "
                          "0xFE05000F | message type 3",
                          "E CIpcDepot::registerMessageTypeHandler | CIpcDepot::registerMessageTypeHandler | "
                          "0xFE05000F | message type 4",
                          "E CIpcDepot::removeMessageTypeHandler | CIpcDepot::removeMessageTypeHandler | 0xFE050002 | "
                          "no handler registered for message type 3"));
}

TEST_F(IpcDepotTest, TheListeningCallbacksThatNeverComeLogNotImplemented) {
  EXPECT_EQ(depot_->OnTransportInitiateComplete(0), IPCDEPOT_ERROR_NOT_IMPLEMENTED);
  EXPECT_EQ(depot_->OnSocketReadComplete(0, nullptr, 0, nullptr), IPCDEPOT_ERROR_NOT_IMPLEMENTED);
  EXPECT_EQ(depot_->OnSocketWriteComplete(0, nullptr, 0, nullptr), IPCDEPOT_ERROR_NOT_IMPLEMENTED);
  EXPECT_THAT(depotLines(),
              ElementsAre("E CIpcDepot::OnTransportInitiateComplete | CIpcDepot::OnTransportInitiateComplete | "
                          "0xFE050001",
                          "E CIpcDepot::OnSocketReadComplete | CIpcDepot::OnSocketReadComplete | 0xFE050001",
                          "E CIpcDepot::OnSocketWriteComplete | CIpcDepot::OnSocketWriteComplete | 0xFE050001"));
}
