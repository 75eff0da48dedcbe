// The IPC transport against a scripted peer on the aliased depot port:
// connecting, framing, reply matching, closing and the unused callbacks.
#include "IpcTransportFixture.h"

#include <gmock/gmock.h>

#include <new>
#include <string>

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

TEST_F(IpcTransportTest, ConnectsReadsAMessageAndMatchesTheReplyToItsRequest) {
  std::string unsolicited = wireMessage(14, 4, false, 0, 0, 0, "\x01\x02\x03\x04");
  connectTo({ScriptedPeer::send(unsolicited), ScriptedPeer::expectMessage(),
             ScriptedPeer::reply([](const std::string& request) {
               return wireMessage(15, 4, true, ipcwire::word(request, 8), ipcwire::word(request, 16), 77, "\x05");
             }),
             ScriptedPeer::readToEnd()});
  ASSERT_TRUE(pumpUntilEvents(1));
  EXPECT_EQ(owner_.events[0].message, unsolicited);
  CScopedIpcMessage request = messageBuffer(wireMessage(15, 4, false, 0xFFFFFFFF, 0, 0, "\x11\x01\x00\x01"));
  ASSERT_EQ(transport_->writeIpc(request.get()), 0);
  EXPECT_EQ(transport_->pendingReplyCount(), 1u);
  ASSERT_TRUE(pumpUntilEvents(2));
  EXPECT_EQ(owner_.events[1].status, 0);
  EXPECT_EQ(ipcwire::word(owner_.events[1].message, 20), 77u);
  EXPECT_EQ(transport_->pendingReplyCount(), 0u);
  terminateAndFinish();
  std::vector<std::string> received = peer_->messages();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1], ipcwire::closingMessage());
  EXPECT_TRUE(peer_->sawEnd());
}

TEST_F(IpcTransportTest, PeerClosingMessageStopsReadingAndLaterTerminationSendsNothing) {
  // One segment: a message behind the closing one is there to be read at once.
  connectTo({ScriptedPeer::send(ipcwire::closingMessage() + wireMessage(14, 4, false, 0, 0, 0, "late")),
             ScriptedPeer::readToEnd()});
  ASSERT_TRUE(pumpUntilEvents(1));
  for (int i = 0; i < 5; ++i) pumpOnce();
  ASSERT_EQ(owner_.events.size(), 1u) << "nothing is read after the closing message";
  EXPECT_EQ(owner_.events[0].status, IPCTRANSPORT_ERROR_PEER_SHUTTING_DOWN);
  EXPECT_TRUE(owner_.events[0].nullMessage);
  EXPECT_TRUE(transport_->hasPeerClosed());
  EXPECT_FALSE(transport_->isInRead());
  terminateAndFinish();
  EXPECT_EQ(peer_->received(), "") << "the peer reads EOF only";
  EXPECT_TRUE(peer_->sawEnd());
  EXPECT_THAT(lines(), Not(Contains(testing::HasSubstr("Closing IPC connection"))));
  EXPECT_FALSE(transport_->hasPeerClosed());
}

TEST_F(IpcTransportTest, OwnTerminationSendsExactlyTheClosingMessageAndKeepsThePendingReplies) {
  connectTo({ScriptedPeer::expectMessage(), ScriptedPeer::readToEnd()});
  CScopedIpcMessage request = messageBuffer(wireMessage(15, 4, false, 0xFFFFFFFF, 0, 0, "?"));
  ASSERT_EQ(transport_->writeIpc(request.get()), 0);
  newLines();
  terminateAndFinish();
  std::string sent = copyOf(request.get());
  EXPECT_EQ(peer_->received(), sent + ipcwire::closingMessage()) << "the request, then the 26 closing bytes and EOF";
  EXPECT_THAT(newLines(), ElementsAre("I CIpcTransport::terminateIpcConnection | Closing IPC connection with '0'ms "
                                      "timeout for peer closure"));
  EXPECT_EQ(transport_->pendingReplyCount(), 1u);
  EXPECT_EQ(transport_->socketTransport, nullptr);
  EXPECT_EQ(transport_->terminateIpcConnection(), 0) << "an unconnected transport has nothing to close";
}

TEST_F(IpcTransportTest, ConnectsAgainAfterTermination) {
  std::string message = wireMessage(14, 4, false, 0, 0, 0, "again");
  connectTo({ScriptedPeer::readToEnd(), ScriptedPeer::accept(), ScriptedPeer::send(message),
             ScriptedPeer::readToEnd()});
  EXPECT_EQ(transport_->terminateIpcConnection(), 0);
  ASSERT_EQ(transport_->connectIpc(0), 0);
  ASSERT_TRUE(pumpUntilEvents(1));
  EXPECT_EQ(owner_.events[0].message, message);
  terminateAndFinish();
  EXPECT_EQ(peer_->messages(), std::vector<std::string>(2, ipcwire::closingMessage()));
}

TEST_F(IpcTransportTest, SecondConnectIsRefusedAndLeavesTheConnectionAlone) {
  std::string message = wireMessage(14, 4, false, 0, 0, 0, "still");
  connectTo({ScriptedPeer::send(message), ScriptedPeer::readToEnd()});
  newLines();
  EXPECT_EQ(transport_->connectIpc(0), IPCTRANSPORT_ERROR_TRANSPORT_ALREADY_IN_USE);
  EXPECT_THAT(newLines(), IsEmpty());
  ASSERT_TRUE(pumpUntilEvents(1));
  EXPECT_EQ(owner_.events[0].message, message);
  terminateAndFinish();
}

TEST_F(IpcTransportTest, ConnectWithoutListenerFailsAndLeavesTheTransportUnconnected) {
  LoopbackPeer refuser = LoopbackPeer::refusing();
  testctl::aliasLoopbackPort(kDepotPort, refuser.port());
  EXPECT_EQ(transport_->connectIpc(0), SOCKETTRANSPORT_ERROR_CONNECT);
  EXPECT_EQ(transport_->socketTransport, nullptr);
  // The termination that follows has no connection to send a closing message over.
  EXPECT_THAT(transportLines(lines()),
              ElementsAre("E CIpcTransport::connectIpc | CSocketTransport::connectTransport | 0xFE1E000C"));
  EXPECT_THAT(lines(), Not(Contains(testing::HasSubstr("Closing IPC connection"))));
  EXPECT_EQ(testctl::openSockets(), 0u);
}

TEST_F(IpcTransportTest, CallsThatNeedAnotherStateOrSideAreRefusedWithoutALine) {
  int status = -1;
  TestIpcTransport ownerless(&status, static_cast<IIpcTransportCB*>(nullptr));
  EXPECT_EQ(status, IPCTRANSPORT_ERROR_BAD_PARAMETER);
  EXPECT_EQ(ownerless.connectIpc(0), IPCTRANSPORT_ERROR_NOT_PEER_TRANSPORT);
  uint8_t header[26] = {};
  EXPECT_EQ(transport_->writeIpc(header), IPCTRANSPORT_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(transport_->negotiateMessageTypes(1, "app"), IPCTRANSPORT_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(transport_->sendMessageTypes(false, 1, "app", 0, 0), IPCTRANSPORT_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(transport_->initiateIpcReads(), IPCTRANSPORT_ERROR_NOT_DEPOT_TRANSPORT);
  EXPECT_THAT(lines(), IsEmpty());
  connectTo({ScriptedPeer::readToEnd()});
  EXPECT_EQ(transport_->negotiateMessageTypes(1, ""), IPCTRANSPORT_ERROR_BAD_PARAMETER);
  EXPECT_EQ(transport_->sendMessageTypes(false, 1, "app", 0, 0), IPCTRANSPORT_ERROR_NOT_DEPOT_TRANSPORT);
  EXPECT_EQ(transport_->initiateIpcReads(), IPCTRANSPORT_ERROR_NOT_DEPOT_TRANSPORT);
  EXPECT_THAT(transportLines(lines()), IsEmpty());
  terminateAndFinish();
  EXPECT_EQ(peer_->received(), ipcwire::closingMessage()) << "none of the refused calls sent anything";
}

TEST_F(IpcTransportTest, UnusedSocketCallbacksLogNotImplementedAndDoNothing) {
  unsigned char byte = 0;
  transport_->OnTransportInitiateComplete(0);
  transport_->OnSocketWriteComplete(0, &byte, 1, nullptr);
  EXPECT_THAT(lines(), ElementsAre("E CIpcTransport::OnTransportInitiateComplete | "
                                   "CIpcTransport::OnTransportInitiateComplete | 0xFE040001",
                                   "E CIpcTransport::OnSocketWriteComplete | CIpcTransport::OnSocketWriteComplete | "
                                   "0xFE040001"));
  EXPECT_TRUE(owner_.events.empty());
}

namespace {

// A payload read record as the transport makes one, over a message buffer.
CPacketMetaData* payloadRecord(const std::string& message) {
  auto* buffer = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, message.size()));
  std::memcpy(buffer, message.data(), message.size());
  int status = -1;
  auto* record = new CPacketMetaData(&status, buffer, static_cast<uint32_t>(message.size()));
  record->addDataLength(26);
  return record;
}

}  // namespace

// A completion without record or buffer is reported as a null pointer; only
// a payload record that is there is freed, and its buffer only when it has one.
TEST_F(IpcTransportTest, ReadCompletionWithoutRecordOrBufferFreesOnlyWhatIsThere) {
  size_t heapBlocks = testctl::liveHeapBlocks();
  std::string message = wireMessage(14, 4, false, 0, 0, 0, "data");
  unsigned char byte = 0;
  int status = -1;
  struct Call {
    const char* what;
    unsigned char* buffer;
    void* record;
  };
  CPacketMetaData* withBuffer = payloadRecord(message);
  std::vector<Call> calls = {
      {"no record", &byte, nullptr},
      {"record without buffer", &byte, new CPacketMetaData(&status, nullptr, 0)},
      {"payload record, no buffer argument", nullptr, withBuffer},
      {"header record, no buffer argument", nullptr, &transport_->headerRecord},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.what);
    owner_.events.clear();
    EXPECT_EQ(transport_->OnSocketReadComplete(0, call.buffer, 4, call.record), 0);
    ASSERT_EQ(owner_.events.size(), 1u);
    EXPECT_EQ(owner_.events[0].status, IPCTRANSPORT_ERROR_NULL_POINTER);
    EXPECT_TRUE(owner_.events[0].nullMessage);
  }
  EXPECT_EQ(testctl::liveHeapBlocks(), heapBlocks);
  EXPECT_EQ(testctl::unzeroedHeapFrees(), 0u);
  EXPECT_EQ(transport_->headerRecord.length(), 0u);
}

// Destroyed without termination while a payload is half read: the socket
// transport goes first, then the payload buffer, wiped.
TEST_F(IpcTransportTest, DestructionMidPayloadWipesAndFreesThePayloadBuffer) {
  size_t heapBlocks = testctl::liveHeapBlocks();
  std::string message = wireMessage(14, 4, false, 0, 0, 0, std::string(200, 's'));
  connectTo({ScriptedPeer::send(message.substr(0, 126)), ScriptedPeer::readToEnd()});
  ASSERT_TRUE(pumpUntil([&] { return transport_->outstandingPayload != nullptr; }));
  EXPECT_EQ(testctl::liveHeapBlocks(), heapBlocks + 1);
  transport_.reset();
  peer_->finish();
  EXPECT_EQ(peer_->received(), "") << "destruction sends no closing message";
  EXPECT_EQ(testctl::liveHeapBlocks(), heapBlocks);
  EXPECT_EQ(testctl::unzeroedHeapFrees(), 0u);
  EXPECT_TRUE(owner_.events.empty());
}

// The header buffer holds every header received, and the whole of a
// header-only message: it is wiped when the connection ends and when the
// transport goes (its storage is looked at once the object is gone).
TEST_F(IpcTransportTest, HeaderBufferIsWipedOnTerminationAndDestruction) {
  const std::string headerOnly = wireMessage(14, 4, false, 0x11223344, 0x55667788, 0x99AABBCC, "");
  const std::string wiped(kIpcHeaderLength, '\0');
  auto headerBytes = [](const uint8_t* buffer) {
    return std::string(reinterpret_cast<const char*>(buffer), kIpcHeaderLength);
  };

  connectTo({ScriptedPeer::send(headerOnly), ScriptedPeer::readToEnd()});
  ASSERT_TRUE(pumpUntilEvents(1));
  EXPECT_EQ(headerBytes(transport_->headerBuffer), headerOnly) << "read into the header buffer";
  terminateAndFinish();
  EXPECT_EQ(headerBytes(transport_->headerBuffer), wiped) << "after termination";

  alignas(TestIpcTransport) unsigned char storage[sizeof(TestIpcTransport)];
  int status = -1;
  auto* doomed = new (storage) TestIpcTransport(&status, &owner_);
  ASSERT_EQ(status, 0);
  startPeer({ScriptedPeer::accept(), ScriptedPeer::send(headerOnly), ScriptedPeer::readToEnd()});
  ASSERT_EQ(doomed->connectIpc(0), 0);
  ASSERT_TRUE(pumpUntilEvents(2));
  const uint8_t* header = doomed->headerBuffer;
  EXPECT_EQ(headerBytes(header), headerOnly);
  doomed->~TestIpcTransport();
  peer_->finish();
  EXPECT_EQ(headerBytes(header), wiped) << "after destruction";
}

TEST_F(IpcTransportTest, TerminationMidPayloadFreesThePayloadBufferSilently) {
  size_t heapBlocks = testctl::liveHeapBlocks();
  std::string message = wireMessage(14, 4, false, 0, 0, 0, std::string(200, 's'));
  connectTo({ScriptedPeer::send(message.substr(0, 126)), ScriptedPeer::readToEnd()});
  ASSERT_TRUE(pumpUntil([&] { return transport_->outstandingPayload != nullptr; }));
  terminateAndFinish();
  EXPECT_EQ(transport_->outstandingPayload, nullptr);
  EXPECT_EQ(testctl::liveHeapBlocks(), heapBlocks);
  EXPECT_TRUE(owner_.events.empty()) << "the read ended by termination is not reported";
  EXPECT_THAT(transportLines(lines()), IsEmpty());
}

TEST_F(IpcTransportTest, NextHeaderReadThatCannotBePostedIsReportedToTheOwner) {
  std::string message = wireMessage(14, 4, false, 0, 0, 0, "");
  connectTo({ScriptedPeer::send(message), ScriptedPeer::readToEnd()});
  testctl::armFault("WSARecv", 1, WSAECONNRESET);
  ASSERT_TRUE(pumpUntilEvents(2));
  EXPECT_EQ(owner_.events[0].message, message);
  EXPECT_TRUE(owner_.events[1].nullMessage);
  EXPECT_EQ(owner_.events[1].status, SOCKETTRANSPORT_ERROR_READ);
  EXPECT_THAT(transportLines(lines()),
              ElementsAre("E CIpcTransport::OnSocketReadComplete | CSocketTransport::readSocket | 0xFE1E000A"));
  terminateAndFinish();
}
