// What the IPC transport tests share: execution context 0 on a frozen clock,
// an owner that records every callback, a scripted peer on the aliased depot
// port, and waits pumped until a condition holds.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "logging/ErrorNames.h"
#include "vpn/Common/IPC/IPCMessage.h"
#include "vpn/Common/Utility/ExecutionContext.h"
#include "vpn/include/IPCTransport.h"

#include "LogLines.h"
#include "PumpWithPauses.h"
#include "ScriptedPeer.h"
#include "testctl.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

constexpr uint16_t kDepotPort = 62522;

// One callback as the owner saw it; `message` is a copy of the buffer.
struct IpcEvent {
  std::string what;  // "message", "negotiated", "notification"
  int status = 0;
  std::string message;
  bool nullMessage = false;
  uint32_t bitmap = 0;
  std::string name;
  uint32_t policy = 0;
  uint32_t count = 0;
};

inline std::string copyOf(const uint8_t* message) {
  return std::string(reinterpret_cast<const char*>(message), CIpcMessage::getMessageSize(message));
}

class RecordingIpcOwner : public IIpcTransportCB {
 public:
  void OnIpcMessageReceived(int status, uint8_t* message, CIpcTransportTracker*) override {
    IpcEvent event;
    event.what = "message";
    event.status = status;
    event.nullMessage = message == nullptr;
    if (message) event.message = copyOf(message);
    record(event);
  }
  void OnNegotiateMessageTypesComplete(int status, uint32_t bitmap, const std::string& name, uint32_t policy,
                                       uint32_t count, CIpcTransportTracker*) override {
    record({"negotiated", status, "", false, bitmap, name, policy, count});
  }
  void OnBitmapMessageNotification(uint32_t bitmap, const std::string& name, CIpcTransportTracker*) override {
    record({"notification", 0, "", false, bitmap, name, 0, 0});
  }
  void record(const IpcEvent& event) {
    events.push_back(event);
    if (onEvent) onEvent(event);
  }
  std::vector<IpcEvent> events;
  std::function<void(const IpcEvent&)> onEvent;
};

// The transport with its protected state in reach of a test.
class TestIpcTransport : public CIpcTransport {
 public:
  using CIpcTransport::CIpcTransport;
  using CIpcTransport::headerBuffer;
  using CIpcTransport::headerRecord;
  using CIpcTransport::outstandingPayload;
  using CIpcTransport::pendingReplies;
  using CIpcTransport::socketTransport;
};

class IpcTransportTest : public LoggedTest {
 protected:
  void SetUp() override {
    LoggedTest::SetUp();
    testctl::freezeClock(1700000000000LL);
    ASSERT_EQ(CExecutionContext::CreateMultitonInstance(&context_), 0);
    int status = -1;
    transport_ = std::make_unique<TestIpcTransport>(&status, &owner_);
    ASSERT_EQ(status, 0);
  }
  void TearDown() override {
    transport_.reset();
    peer_.reset();
    EXPECT_EQ(testctl::pendingOperations(), 0u);
    EXPECT_EQ(testctl::openSockets(), 0u);
    EXPECT_EQ(testctl::unzeroedHeapFrees(), 0u) << "every message buffer is wiped before it is freed";
    CExecutionContext::releaseInstance(context_);
    LoggedTest::TearDown();
  }

  // One wait of the event list and one timer check, as the IPC layer loops.
  void pumpOnce() {
    context_->getEventList().WaitOnEvents();
    context_->getTimerList().CheckExpired();
  }
  bool pumpUntil(const std::function<bool()>& done) {
    return pumpWithPauses([this] { pumpOnce(); }, done);
  }
  bool pumpUntilEvents(size_t count) {
    return pumpUntil([&] { return owner_.events.size() >= count; });
  }

  // Starts a peer playing `script` on the aliased depot port.
  void startPeer(std::vector<ScriptedPeer::Step> script) {
    peer_ = std::make_unique<ScriptedPeer>(std::move(script));
    testctl::aliasLoopbackPort(kDepotPort, peer_->port());
    peer_->start();
  }
  // A connected transport and a peer that plays `script` after its accept.
  void connectTo(std::vector<ScriptedPeer::Step> script) {
    script.insert(script.begin(), ScriptedPeer::accept());
    startPeer(std::move(script));
    ASSERT_EQ(transport_->connectIpc(0), 0);
  }
  // Terminates, then lets the peer's script end (it reads to the end).
  void terminateAndFinish() {
    EXPECT_EQ(transport_->terminateIpcConnection(), 0);
    peer_->finish();
  }

  CExecutionContext* context_ = nullptr;
  RecordingIpcOwner owner_;
  std::unique_ptr<TestIpcTransport> transport_;
  std::unique_ptr<ScriptedPeer> peer_;
};

// A message built as the wire carries it: header and payload.
inline std::string wireMessage(uint8_t id, uint8_t type, bool response, uint32_t word1, uint32_t word2,
                               uint32_t word3, const std::string& payload) {
  return ipcwire::header(id, type, response, word1, word2, word3, static_cast<uint16_t>(payload.size())) + payload;
}

// A message buffer as the library builds one, for writeIpc.
inline CScopedIpcMessage messageBuffer(const std::string& bytes) {
  auto* built = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, bytes.size()));
  std::memcpy(built, bytes.data(), bytes.size());
  return CScopedIpcMessage(built);
}

// The lines the transport itself logged, without its closing line.
inline std::vector<std::string> transportLines(const std::vector<std::string>& all) {
  std::vector<std::string> out;
  for (const std::string& line : all) {
    if (line.find(" CIpcTransport::") != 1) continue;
    if (line.find("Closing IPC connection") != std::string::npos) continue;
    out.push_back(line);
  }
  return out;
}
