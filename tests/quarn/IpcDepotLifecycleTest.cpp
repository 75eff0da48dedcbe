// The depot's connections from accept to teardown: tracker ids and their
// wrap, accepts that fail (an aborted one re-opens listening), connections
// that end and are marked, the reaping of marked connections, the uses of
// the registered depot, and a teardown while a payload is half read.
#include "IpcDepotFixture.h"

#include "testctl/heap.h"

#include <gmock/gmock.h>

using testing::ElementsAre;
using testing::IsEmpty;

TEST_F(IpcDepotTest, TrackerIdsRunOnAndSkipZeroAfterTheWrap) {
  depot_->nextTrackerId = 0xFFFFFFFF;
  LoopbackPeer last = connectPeer();
  LoopbackPeer wrapped = connectPeer();
  EXPECT_EQ(depot_->tracker(0).trackerId, 0xFFFFFFFFu);
  EXPECT_EQ(depot_->tracker(1).trackerId, 1u);
  EXPECT_EQ(depot_->nextTrackerId, 2u);
  // Each connection's requests carry its own id back in word 3.
  for (auto [peer, id] : {std::pair<LoopbackPeer*, uint32_t>{&last, 0xFFFFFFFF}, {&wrapped, 1}}) {
    peer->send(ipcwire::header(20, 3, false, 0xFFFFFFFF, 9, 0, 0));
    std::string expected = acknowledgementBytes(20, 0xFFFFFFFF, 9, id);
    EXPECT_EQ(receiveFrom(*peer, expected.size()), expected);
  }
}

TEST_F(IpcDepotTest, AnAcceptedSocketTheTrackerCannotTakeIsRefused) {
  CAcceptedSocketInfo noSocket;
  EXPECT_EQ(depot_->OnSocketAcceptComplete(0, &noSocket), SOCKETTRANSPORT_ERROR_BAD_PARAMETER);
  EXPECT_THAT(depot_->trackers, IsEmpty());
  EXPECT_EQ(depot_->nextTrackerId, 1u);
  EXPECT_THAT(depotLines(),
              ElementsAre("E CIpcDepot::CIpcTransportTracker::CIpcTransportTracker | CIpcTransport | 0xFE1E0002",
                          "E CIpcDepot::OnSocketAcceptComplete | CIpcTransportTracker | 0xFE1E0002"));
}

TEST_F(IpcDepotTest, AnAbortedAcceptReopensListeningAndOtherFailuresKeepIt) {
  struct {
    DWORD error;
    bool reopened;
  } cases[] = {{WSAECONNABORTED, true}, {WSAEMFILE, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    SOCKET listening = depot_->listeningTransport->getSocket();
    size_t trackers = depot_->trackers.size();
    depotLines();
    testctl::armFault("WSAAccept", 1, c.error);
    LoopbackPeer aborted = LoopbackPeer::connectTo(realPort_);
    aborted.reset();
    ASSERT_TRUE(pumpUntilLogged("CTcpListenTransport::OnSocketAcceptComplete"));
    EXPECT_EQ(depot_->listeningTransport->getSocket() != listening, c.reopened);
    EXPECT_EQ(depot_->trackers.size(), trackers);
    EXPECT_THAT(depotLines(),
                ElementsAre("E CIpcDepot::OnSocketAcceptComplete | CTcpListenTransport::OnSocketAcceptComplete | "
                            "0xFE1E0016"));

    DepotClient& client = connectClient();
    ASSERT_EQ(client.transport->negotiateMessageTypes(0x0018, "after"), 0);
    ASSERT_TRUE(pumpUntil([&] { return !client.negotiations.empty(); }));
    EXPECT_EQ(client.negotiations[0].grant, 0x0018u);
  }
}

TEST_F(IpcDepotTest, AConnectionThatEndsIsMarkedWithAFailureLineUnlessItSaidGoodbye) {
  DepotClient& polite = connectClient();
  DepotClient& abrupt = connectClient();
  for (DepotClient* client : {&polite, &abrupt}) {
    ASSERT_EQ(client->transport->negotiateMessageTypes(0x8, "app"), 0);
    ASSERT_TRUE(pumpUntil([&] { return !client->negotiations.empty(); }));
  }
  depotLines();

  ASSERT_EQ(polite.transport->terminateIpcConnection(), 0);
  ASSERT_TRUE(pumpUntil([&] { return depot_->tracker(0).markedForDeletion; }));
  EXPECT_TRUE(depot_->tracker(0).transport->hasPeerClosed());
  EXPECT_THAT(depotLines(), IsEmpty());

  abrupt.transport.reset();
  ASSERT_TRUE(pumpUntil([&] { return depot_->tracker(1).markedForDeletion; }));
  EXPECT_THAT(depotLines(), ElementsAre("E CIpcDepot::OnIpcMessageReceived | CIpcTransport::OnSocketReadComplete | "
                                        "0xFE1E0010 | remote peer: app"));
}

TEST_F(IpcDepotTest, TheNextAcceptReapsMarkedConnections) {
  enum class How { MarkedByTheDepot, ReadsNeverStarted, SaidGoodbye };
  struct {
    const char* title;
    How how;
    std::string heard;  // by the reaped connection's peer before its EOF
  } cases[] = {
      {"marked by the depot", How::MarkedByTheDepot, ipcwire::closingMessage()},
      {"its reads never started", How::ReadsNeverStarted, ipcwire::closingMessage()},
      {"it sent the closing message", How::SaidGoodbye, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    depotLines();
    if (c.how == How::ReadsNeverStarted) testctl::armFault("WSARecv", 1, WSAECONNRESET);
    LoopbackPeer doomed = connectPeer();
    CIpcTransportTracker* tracker = depot_->trackers.back().get();
    uint32_t doomedId = tracker->trackerId;
    if (c.how == How::MarkedByTheDepot) {
      ASSERT_EQ(depot_->markTransportForDeletion(tracker), 0);
    }
    if (c.how == How::ReadsNeverStarted) {
      EXPECT_THAT(depotLines(), ElementsAre("E CIpcDepot::OnSocketAcceptComplete | CIpcTransport::initiateIpcReads | "
                                            "0xFE1E000A"));
    }
    if (c.how == How::SaidGoodbye) doomed.send(ipcwire::closingMessage());
    ASSERT_TRUE(pumpUntil([&] { return tracker->markedForDeletion; }));

    LoopbackPeer next = connectPeer();
    ASSERT_EQ(depot_->trackers.size(), 1u);
    EXPECT_NE(depot_->trackers.front()->trackerId, doomedId);
    EXPECT_EQ(doomed.receive(27), c.heard);
    // The survivor is marked by hand, so the next case starts with no connection.
    ASSERT_EQ(depot_->markTransportForDeletion(depot_->trackers.front().get()), 0);
  }
}

TEST_F(IpcDepotTest, AConnectionInsideItsReadIsReapedOnlyAfterwards) {
  RecordingHandler handler;
  ASSERT_EQ(depot_->registerMessageTypeHandler(3, &handler), 0);
  LoopbackPeer sender = connectPeer();
  CIpcTransportTracker* busy = depot_->trackers.back().get();
  uint32_t busyId = busy->trackerId;
  LoopbackPeer during;
  handler.onMessage = [&] {
    ASSERT_EQ(depot_->markTransportForDeletion(busy), 0);
    during = connectPeer();
  };
  sender.send(ipcwire::header(20, 3, false, 0, 0, 0, 0));
  ASSERT_TRUE(pumpUntil([&] { return !handler.calls.empty(); }));
  ASSERT_EQ(depot_->trackers.size(), 2u);
  EXPECT_EQ(depot_->trackers.front().get(), busy);

  LoopbackPeer after = connectPeer();
  ASSERT_EQ(depot_->trackers.size(), 2u);
  EXPECT_NE(depot_->trackers.front()->trackerId, busyId);
  EXPECT_EQ(sender.receive(27), ipcwire::closingMessage());
}

TEST_F(IpcDepotTest, ADepotGoingWhileAPayloadIsHalfReadFreesTheWipedBuffer) {
  LoopbackPeer peer = connectPeer();
  size_t blocks = testctl::liveHeapBlocks();
  peer.send(ipcwire::header(20, 3, false, 0, 0, 0, 100) + std::string(50, 'x'));
  // The header announced more: a receive buffer is out for the payload.
  ASSERT_TRUE(pumpUntil([&] { return testctl::liveHeapBlocks() == blocks + 1; }));
  CIpcDepot::releaseInstance(depot_);
  depot_ = nullptr;
  EXPECT_EQ(testctl::liveHeapBlocks(), blocks);
  EXPECT_EQ(testctl::unzeroedHeapFrees(), 0u);
  ASSERT_EQ(testctl::openSockets(), 0u);
  EXPECT_EQ(peer.receive(1), "");
}

using IpcDepotInstanceTest = DepotPumpingTest;

TEST_F(IpcDepotInstanceTest, TheRegisteredDepotLivesUntilItsLastUseIsReleased) {
  CIpcDepot* depot = nullptr;
  EXPECT_EQ(CIpcDepot::acquireInstance(&depot), IPCDEPOT_ERROR_NO_INSTANCE);
  ASSERT_EQ(CIpcDepot::createInstance(0, &depot), 0);
  CIpcDepot* other = nullptr;
  EXPECT_EQ(CIpcDepot::createInstance(0, &other), IPCDEPOT_ERROR_INSTANCE_ALREADY_EXISTS);
  EXPECT_EQ(other, nullptr);
  ASSERT_EQ(CIpcDepot::acquireInstance(&other), 0);
  EXPECT_EQ(other, depot);

  CIpcDepot::releaseInstance(depot);
  // One use left: still registered, listening on the depot port and serving.
  EXPECT_EQ(CIpcDepot::createInstance(0, &other), IPCDEPOT_ERROR_INSTANCE_ALREADY_EXISTS);
  LoopbackPeer peer = LoopbackPeer::connectTo(realPort_);
  peer.send(ipcwire::header(20, 3, false, 0, 0, 0, 0));
  std::string expected = acknowledgementBytes(20, 0, 0, 0);
  EXPECT_EQ(receiveFrom(peer, expected.size()), expected);

  CIpcDepot::releaseInstance(depot);
  EXPECT_EQ(CIpcDepot::acquireInstance(&other), IPCDEPOT_ERROR_NO_INSTANCE);
  ASSERT_EQ(testctl::openSockets(), 0u);
  EXPECT_EQ(peer.receive(1), "");
  EXPECT_THAT(depotLines(),
              ElementsAre("E CIpcDepot::acquireInstance | CIpcDepot::acquireInstance | 0xFE05000A",
                          "E CIpcDepot::createInstance | CIpcDepot::createInstance | 0xFE05000B",
                          "E CIpcDepot::createInstance | CIpcDepot::createInstance | 0xFE05000B",
                          "W CIpcDepot::OnIpcMessageReceived | No handler registered for message type 3, ID 20, "
                          "responding with incapable message.",
                          "E CIpcDepot::acquireInstance | CIpcDepot::acquireInstance | 0xFE05000A"));
}

TEST_F(IpcDepotInstanceTest, ADepotThatCannotListenIsNeitherRegisteredNorKept) {
  // Another process holds the depot port.
  LoopbackPeer holder = LoopbackPeer::listenOn(0);
  testctl::aliasLoopbackPort(kIpcPort, holder.port());
  CIpcDepot* depot = nullptr;
  EXPECT_EQ(CIpcDepot::createInstance(0, &depot), SOCKETTRANSPORT_ERROR_BIND);
  EXPECT_EQ(depot, nullptr);
  EXPECT_EQ(CIpcDepot::acquireInstance(&depot), IPCDEPOT_ERROR_NO_INSTANCE);
  EXPECT_EQ(testctl::openSockets(), 0u);
  EXPECT_EQ(CIpcDepot::createInstance(0, nullptr), IPCDEPOT_ERROR_BAD_PARAMETER);
  EXPECT_EQ(CIpcDepot::acquireInstance(nullptr), IPCDEPOT_ERROR_BAD_PARAMETER);
  EXPECT_THAT(depotLines(),
              ElementsAre("E CIpcDepot::startListening | CTcpListenTransport::initiateListening | 0xFE1E0020",
                          "E CIpcDepot::createInstance | CIpcDepot::startListening | 0xFE1E0020",
                          "E CIpcDepot::acquireInstance | CIpcDepot::acquireInstance | 0xFE05000A"));
}
