// What the socket-transport tests share: execution context 0 on a frozen
// clock, an owner that records every report, a transport whose protected
// state a test may read and set, and waits pumped the way the IPC layer does.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "logging/ErrorNames.h"
#include "vpn/Common/Utility/ExecutionContext.h"
#include "vpn/include/SocketTransport.h"
#include "vpn/include/TcpListenTransport.h"

#include "LogLines.h"
#include "LoopbackPeer.h"
#include "testctl.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

constexpr uint16_t kIpcPort = 62522;

struct Report {
  std::string what;  // "connect", "read", "write", "accept"
  int status;
  unsigned char* buffer;
  uint32_t bytes;
  void* userData;
};

class RecordingOwner : public IListenSocketTransportCB {
 public:
  int OnTransportInitiateComplete(int status) override { return record({"connect", status, nullptr, 0, nullptr}); }
  int OnSocketReadComplete(int status, unsigned char* buffer, uint32_t bytes, void* userData) override {
    return record({"read", status, buffer, bytes, userData});
  }
  int OnSocketWriteComplete(int status, unsigned char* buffer, uint32_t bytes, void* userData) override {
    return record({"write", status, buffer, bytes, userData});
  }
  int OnSocketAcceptComplete(int status, CAcceptedSocketInfo* info) override {
    accepted.push_back(*info);
    record({"accept", status, nullptr, 0, nullptr});
    return onAccept ? onAccept(status, info) : 1;
  }
  int record(const Report& report) {
    reports.push_back(report);
    if (onReport) onReport(report);
    return 0;
  }
  std::vector<Report> reports;
  std::vector<CAcceptedSocketInfo> accepted;
  std::function<void(const Report&)> onReport;
  std::function<int(int, CAcceptedSocketInfo*)> onAccept;
};

// The transport with its protected state in reach of a test.
template <class Base>
class Exposed : public Base {
 public:
  using Base::Base;
  using Base::asyncConnect;
  using Base::closed;
  using Base::connectEvent;
  using Base::connectTimer;
  using Base::currentDscp;
  using Base::qosEnabled;
  using Base::protocol;
  using Base::qosWrapper;
  using Base::readCompleteOnAny;
  using Base::readContext;
  using Base::readEvent;
  using Base::setDefaultValues;
  using Base::socketType;
  using Base::writeContexts;
  using Base::writeCount;
  using Base::writeEvent;
  using Base::writeHead;
};
using TestTcpTransport = Exposed<CTcpTransport>;
using TestUdpTransport = Exposed<CUdpTransport>;
using TestListenTransport = Exposed<CTcpListenTransport>;

inline std::vector<unsigned char> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

class SocketTransportTest : public LoggedTest {
 protected:
  void SetUp() override {
    LoggedTest::SetUp();
    testctl::freezeClock(1700000000000LL);
    ASSERT_EQ(CExecutionContext::CreateMultitonInstance(&context_), 0);
    baseEvents_ = events();
  }
  void TearDown() override {
    EXPECT_EQ(testctl::pendingOperations(), 0u);
    CExecutionContext::releaseInstance(context_);
    LoggedTest::TearDown();
  }

  size_t events() { return context_->getEventList().getEvents().size(); }

  // One wait of the event list and one timer check, as the IPC layer loops.
  void pumpOnce() {
    context_->getEventList().WaitOnEvents();
    context_->getTimerList().CheckExpired();
  }
  bool pumpUntil(const std::function<bool()>& done, int maxWaits = 20) {
    for (int i = 0; i < maxWaits; ++i) {
      if (done()) return true;
      pumpOnce();
    }
    return done();
  }
  bool pumpUntilReports(size_t count, int maxWaits = 20) {
    return pumpUntil([&] { return owner_.reports.size() >= count; }, maxWaits);
  }

  // A listening peer for 127.0.0.1:62522 through the port alias.
  LoopbackPeer ipcListener() {
    LoopbackPeer listener = LoopbackPeer::listenOn(0);
    testctl::aliasLoopbackPort(kIpcPort, listener.port());
    return listener;
  }
  // 127.0.0.1:62522 refuses connections: its real port is held, not listening.
  LoopbackPeer ipcRefuser() {
    LoopbackPeer refuser = LoopbackPeer::refusing();
    testctl::aliasLoopbackPort(kIpcPort, refuser.port());
    return refuser;
  }

  int connect(CSocketTransport& transport, const char* address = "127.0.0.1", uint16_t port = kIpcPort,
              const wchar_t* reserved = L"", const wchar_t* interfaceName = L"") {
    CIPAddr ip;
    EXPECT_EQ(ip.setIPAddress(address), 0);
    return transport.connectTransport(ip, port, 0, 0, reserved, interfaceName);
  }

  // A connected transport and the accepted peer of it.
  std::unique_ptr<TestTcpTransport> connected(LoopbackPeer& listener, LoopbackPeer& peer) {
    int status = -1;
    auto transport = std::make_unique<TestTcpTransport>(&status, 0, &owner_);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(connect(*transport), 0);
    peer = listener.accept();
    return transport;
  }

  CExecutionContext* context_ = nullptr;
  RecordingOwner owner_;
  size_t baseEvents_ = 0;
};
