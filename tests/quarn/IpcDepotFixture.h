// What the depot tests share: a listening depot in execution context 0 on the
// aliased depot port, its protected state in reach, client-side IPC
// transports on the same thread that record what they are told, raw peers
// that send exact bytes, and the short form of the depot's own log lines.
#pragma once

#include "vpn/Common/IPC/IPCMessage.h"
#include "vpn/Common/TLV/IPCTLV.h"
#include "vpn/Common/TLV/MessageTypeBitmapTlv.h"
#include "vpn/include/IPCDepot.h"
#include "vpn/include/IPCTransport.h"

#include "PumpWithPauses.h"
#include "ScriptedPeer.h"
#include "SocketTransportFixture.h"

#include <functional>
#include <iterator>
#include <algorithm>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

// A depot that a test builds itself (so it is never the registered one) and
// whose state it may read and set.
class TestDepot : public CIpcDepot {
 public:
  TestDepot() : CIpcDepot(0) {}
  using CIpcDepot::listeningTransport;
  using CIpcDepot::nextTrackerId;
  using CIpcDepot::startListening;
  using CIpcDepot::trackers;

  CIpcTransportTracker& tracker(size_t index) { return **std::next(trackers.begin(), static_cast<long>(index)); }
};

struct Negotiation {
  int status;
  uint32_t grant;
  std::string holder;
  uint32_t policy;
  uint32_t count;
};

struct Notification {
  uint32_t bitmap;
  std::string name;
  bool operator==(const Notification& other) const { return bitmap == other.bitmap && name == other.name; }
};

inline std::ostream& operator<<(std::ostream& out, const Notification& n) {
  return out << "{0x" << std::hex << n.bitmap << std::dec << ", '" << n.name << "'}";
}

// The id of the request that settle() sends on every client, and its type,
// which no test gives a handler.
constexpr uint8_t kBarrierId = 99;
constexpr uint8_t kBarrierType = 31;

// A client-side transport and everything its owner was told.
class DepotClient : public IIpcTransportCB {
 public:
  DepotClient() {
    int status = -1;
    transport = std::make_unique<CIpcTransport>(&status, this);
    EXPECT_EQ(status, 0);
  }

  void OnIpcMessageReceived(int, uint8_t* message, CIpcTransportTracker*) override {
    if (!message) return;
    std::string bytes(reinterpret_cast<const char*>(message), CIpcMessage::getMessageSize(message));
    // The acknowledgement of a settle() request: counted, not recorded.
    if (bytes.size() == kIpcHeaderLength + 8 && bytes[25] == 12 && bytes[30] == static_cast<char>(kBarrierId))
      ++barriers;
    else
      messages.push_back(bytes);
  }
  void OnNegotiateMessageTypesComplete(int status, uint32_t grant, const std::string& holder, uint32_t policy,
                                       uint32_t count, CIpcTransportTracker*) override {
    negotiations.push_back({status, grant, holder, policy, count});
  }
  void OnBitmapMessageNotification(uint32_t bitmap, const std::string& name, CIpcTransportTracker*) override {
    notifications.push_back({bitmap, name});
  }

  std::unique_ptr<CIpcTransport> transport;
  std::vector<std::string> messages;
  size_t barriers = 0;
  std::vector<Negotiation> negotiations;
  std::vector<Notification> notifications;
};

// The handler of one message type, recording the calls the depot makes.
class RecordingHandler : public IIpcMessageTypeCB {
 public:
  struct Call {
    bool hasExclusive, isFullClient, hasManagementApp;
  };
  void OnMessageTypeReceived(uint8_t* message, bool hasExclusive, bool isFullClient, bool hasManagementApp,
                             bool* respondIncapable) override {
    calls.push_back({hasExclusive, isFullClient, hasManagementApp});
    received.emplace_back(reinterpret_cast<const char*>(message), CIpcMessage::getMessageSize(message));
    if (onMessage) onMessage();
    *respondIncapable = incapable;
  }
  void OnExclusiveTypeGranted(CMessageTypeBitmapTlv&) override { grants.push_back("exclusive"); }
  void OnExclusiveTypeReleased() override {}
  void OnManagementAppGranted(CMessageTypeBitmapTlv&) override { grants.push_back("management"); }
  void OnManagementAppReleased() override {}
  void QueryActiveClientPolicy(uint32_t* value) override { *value = policy; }

  bool incapable = false;
  uint32_t policy = 0;
  std::function<void()> onMessage;
  std::vector<Call> calls;
  std::vector<std::string> received;
  std::vector<std::string> grants;
};

// Execution context 0 on the aliased depot port, pumped as the IPC layer does.
class DepotPumpingTest : public SocketTransportTest {
 protected:
  void SetUp() override {
    SocketTransportTest::SetUp();
    realPort_ = testctl::aliasLoopbackPort(kIpcPort);
  }
  void TearDown() override {
    EXPECT_EQ(testctl::unzeroedHeapFrees(), 0u) << "every message buffer is wiped before it is freed";
    SocketTransportTest::TearDown();
  }

  bool pumpUntil(const std::function<bool()>& done) {
    return pumpWithPauses([this] { pumpOnce(); }, done);
  }
  // Pumps until a line holding `text` has been logged since depotLines() last read them.
  bool pumpUntilLogged(const std::string& text) {
    return pumpUntil([&] {
      std::vector<std::string> all = lines();
      return std::any_of(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
    });
  }
  // Pumps until `peer` has received `count` bytes; what it received.
  std::string receiveFrom(LoopbackPeer& peer, size_t count) {
    std::string got;
    pumpUntil([&] {
      got += peer.receiveAvailable();
      return got.size() >= count;
    });
    return got;
  }

  // The depot's own lines since the previous call, in the short form of LogLines.h.
  std::vector<std::string> depotLines() {
    std::vector<std::string> out;
    for (const std::string& line : newLines())
      if (line.compare(1, 11, " CIpcDepot:") == 0 && line.find(kBarrierText) == std::string::npos)
        out.push_back(line);
    return out;
  }

  // The depot's acknowledgement of a request: its words, its id in attribute 1.
  static std::string acknowledgementBytes(uint8_t requestId, uint32_t word1, uint32_t word2, uint32_t word3) {
    return ipcwire::header(12, 0, true, word1, word2, word3, 8) + std::string("\x00\x01\x00\x04", 4) +
           std::string(1, static_cast<char>(requestId)) + std::string(3, '\0');
  }
  static uint8_t* bytes(std::string& message) { return reinterpret_cast<uint8_t*>(&message[0]); }

  static constexpr const char* kBarrierText = "message type 31, ID 99,";
  u_short realPort_ = 0;
};

class IpcDepotTest : public DepotPumpingTest {
 protected:
  void SetUp() override {
    DepotPumpingTest::SetUp();
    depot_ = new TestDepot;
    CIPAddr address;
    ASSERT_EQ(address.setIPAddress("127.0.0.1"), 0);
    ASSERT_EQ(depot_->startListening(address), 0);
  }
  void TearDown() override {
    clients_.clear();
    // Not the registered depot: destroyed at once.
    CIpcDepot::releaseInstance(depot_);
    EXPECT_EQ(testctl::openSockets(), 0u);
    DepotPumpingTest::TearDown();
  }

  // A connected client whose connection the depot has accepted (it took the next id).
  DepotClient& connectClient() {
    clients_.push_back(std::make_unique<DepotClient>());
    uint32_t id = depot_->nextTrackerId;
    EXPECT_EQ(clients_.back()->transport->connectIpc(0), 0);
    EXPECT_TRUE(pumpUntil([&] { return depot_->nextTrackerId != id; }));
    return *clients_.back();
  }
  // Each connected client in turn sends a request that no handler takes and
  // waits for its acknowledgement. The first round proves that the depot has
  // handled everything the clients sent before; the second, that whatever
  // the depot sent them meanwhile has arrived.
  void settle() {
    for (int round = 0; round < 2; ++round) {
      for (const auto& client : clients_) {
        int status = -1;
        CIPCTLV request(&status, kBarrierId, kBarrierType, 0xFFFFFFFF);
        CScopedIpcMessage message;
        ASSERT_EQ(status, 0);
        ASSERT_EQ(request.getIpcMessage(message.outPointer()), 0);
        if (!client->transport || client->transport->writeIpc(message.get()) != 0) continue;
        size_t count = client->barriers + 1;
        ASSERT_TRUE(pumpUntil([&] { return client->barriers >= count; }));
      }
    }
  }
  // Pumps until every connection the depot still holds is marked.
  bool pumpUntilAllMarked() {
    return pumpUntil([&] {
      for (const auto& tracker : depot_->trackers)
        if (!tracker->markedForDeletion) return false;
      return true;
    });
  }
  // A plain socket peer whose connection the depot has accepted.
  LoopbackPeer connectPeer() {
    uint32_t id = depot_->nextTrackerId;
    LoopbackPeer peer = LoopbackPeer::connectTo(realPort_);
    EXPECT_TRUE(pumpUntil([&] { return depot_->nextTrackerId != id; }));
    return peer;
  }

  // A message-type request as a client builds it.
  static std::string negotiationBytes(uint32_t bitmap, const std::string& name) {
    int status = -1;
    CMessageTypeBitmapTlv request(&status, bitmap);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(request.SetApplicationName(name), 0);
    CScopedIpcMessage message;
    EXPECT_EQ(request.getIpcMessage(message.outPointer()), 0);
    return std::string(reinterpret_cast<const char*>(message.get()), CIpcMessage::getMessageSize(message.get()));
  }

  TestDepot* depot_ = nullptr;
  std::vector<std::unique_ptr<DepotClient>> clients_;
};
