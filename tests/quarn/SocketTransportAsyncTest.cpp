// The asynchronous connect (set by a test subclass, as no owner of this
// library asks for it) and the UDP transport with DSCP marking through fake
// QoS entry points.
#include "SocketTransportFixture.h"

#include <gmock/gmock.h>

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

class AsyncConnect : public SocketTransportTest {
 protected:
  std::unique_ptr<TestTcpTransport> make() {
    int status = -1;
    auto transport = std::make_unique<TestTcpTransport>(&status, 0, &owner_);
    EXPECT_EQ(status, 0);
    transport->asyncConnect = true;
    return transport;
  }
};

}  // namespace

TEST_F(AsyncConnect, SucceedsThroughTheConnectEventOnce) {
  LoopbackPeer listener = ipcListener();
  auto transport = make();
  ASSERT_EQ(connect(*transport), 0);
  EXPECT_TRUE(transport->asyncConnect);
  unsigned char buffer[4];
  EXPECT_EQ(transport->readSocket(buffer, 4, nullptr), SOCKETTRANSPORT_ERROR_CONNECTION_PENDING);
  EXPECT_EQ(transport->writeSocket(buffer, 4, nullptr), SOCKETTRANSPORT_ERROR_CONNECTION_PENDING);
  EXPECT_EQ(transport->writeSocketBlocking(buffer, 4), SOCKETTRANSPORT_ERROR_CONNECTION_PENDING);
  ASSERT_TRUE(pumpUntilReports(1));
  EXPECT_EQ(owner_.reports[0].what, "connect");
  EXPECT_EQ(owner_.reports[0].status, 0);
  EXPECT_FALSE(transport->asyncConnect);
  EXPECT_EQ(transport->connectEvent, nullptr);
  EXPECT_EQ(transport->connectTimer, nullptr);
  EXPECT_THAT(transport->getAddressText(), HasSubstr("Remote Addr: [127.0.0.1]:62522"));
  LoopbackPeer peer = listener.accept();
  // The socket stays non-blocking, and a read works.
  ASSERT_EQ(transport->readSocket(buffer, 4, nullptr), 0);
  peer.send("data");
  ASSERT_TRUE(pumpUntilReports(2));
  EXPECT_EQ(owner_.reports[1].bytes, 4u);
  for (int i = 0; i < 3; ++i) pumpOnce();
  EXPECT_EQ(owner_.reports.size(), 2u);
  transport->terminateConnection();
}

TEST_F(AsyncConnect, RefusedIsReportedThenTerminated) {
  LoopbackPeer refuser = ipcRefuser();
  auto transport = make();
  ASSERT_EQ(connect(*transport), 0);
  ASSERT_TRUE(pumpUntilReports(1));
  for (int i = 0; i < 3; ++i) pumpOnce();
  ASSERT_EQ(owner_.reports.size(), 1u);
  EXPECT_EQ(owner_.reports[0].status, SOCKETTRANSPORT_ERROR_CONNECT);
  EXPECT_THAT(lines(), Contains("E CSocketTransport::postConnectProcessing | ::WSAConnect | 0x0000274D"));
  EXPECT_EQ(transport->getSocket(), INVALID_SOCKET);
  EXPECT_EQ(events(), baseEvents_);
}

TEST_F(AsyncConnect, ThatNeverCompletesTimesOutAfterEightSeconds) {
  LoopbackPeer listener = ipcListener();
  testctl::armConnectStall(1);
  auto transport = make();
  DWORD start = GetTickCount();
  ASSERT_EQ(connect(*transport), 0);
  ASSERT_TRUE(pumpUntilReports(1, 20));
  DWORD elapsed = GetTickCount() - start;
  EXPECT_GE(elapsed, 8000u);
  EXPECT_LE(elapsed, 9000u);
  EXPECT_EQ(owner_.reports[0].status, SOCKETTRANSPORT_ERROR_CONNECT_TIMEOUT);
  EXPECT_EQ(transport->getSocket(), INVALID_SOCKET);
  EXPECT_EQ(events(), baseEvents_);
  for (int i = 0; i < 3; ++i) pumpOnce();
  EXPECT_EQ(owner_.reports.size(), 1u);
}

// The connect timer's bound to the millisecond: nothing at 7,999 ms, the
// time-out at 8,000 ms.
TEST_F(AsyncConnect, TimesOutAtEightSecondsAndNotBefore) {
  LoopbackPeer listener = ipcListener();
  testctl::armConnectStall(1);
  auto transport = make();
  ASSERT_EQ(connect(*transport), 0);
  testctl::stepClock(7999);
  context_->getTimerList().CheckExpired();
  EXPECT_TRUE(owner_.reports.empty());
  EXPECT_TRUE(transport->asyncConnect);
  testctl::stepClock(1);
  context_->getTimerList().CheckExpired();
  ASSERT_EQ(owner_.reports.size(), 1u);
  EXPECT_EQ(owner_.reports[0].status, SOCKETTRANSPORT_ERROR_CONNECT_TIMEOUT);
  EXPECT_EQ(transport->getSocket(), INVALID_SOCKET);
}

TEST_F(AsyncConnect, TerminateWhileConnectingReportsCancelledOnce) {
  LoopbackPeer listener = ipcListener();
  testctl::armConnectStall(1);
  auto transport = make();
  ASSERT_EQ(connect(*transport), 0);
  EXPECT_EQ(transport->terminateConnection(), 0);
  for (int i = 0; i < 12; ++i) pumpOnce();
  ASSERT_EQ(owner_.reports.size(), 1u);
  EXPECT_EQ(owner_.reports[0].status, SOCKETTRANSPORT_ERROR_CONNECT_CANCELED);
  EXPECT_EQ(events(), baseEvents_);
}

// An owner that terminates whenever it hears of a failed connect: the
// cancellation it causes itself is reported once, not again from inside.
TEST_F(AsyncConnect, AnOwnerTerminatingOnTheCancelledReportHearsItOnce) {
  LoopbackPeer listener = ipcListener();
  testctl::armConnectStall(1);
  auto transport = make();
  owner_.onReport = [&](const Report& r) {
    // Bounded, so that a repeating report ends the test instead of the stack.
    if (r.what == "connect" && r.status != 0 && owner_.reports.size() < 4) transport->terminateConnection();
  };
  ASSERT_EQ(connect(*transport), 0);
  EXPECT_EQ(transport->terminateConnection(), 0);
  for (int i = 0; i < 12; ++i) pumpOnce();
  ASSERT_EQ(owner_.reports.size(), 1u);
  EXPECT_EQ(owner_.reports[0].status, SOCKETTRANSPORT_ERROR_CONNECT_CANCELED);
  EXPECT_EQ(transport->getSocket(), INVALID_SOCKET);
  EXPECT_EQ(events(), baseEvents_);
}

// The connect is underway until its cancellation has been reported: from
// inside that report, reads and writes are refused as pending and nothing
// reaches the peer.
TEST_F(AsyncConnect, ReadsAndWritesStayRefusedInsideTheCancellationReport) {
  LoopbackPeer listener = ipcListener();
  testctl::armConnectStall(1);
  auto transport = make();
  unsigned char data[4] = {'d', 'a', 't', 'a'};
  std::vector<int> inside;
  owner_.onReport = [&](const Report& r) {
    if (r.what != "connect") return;
    inside = {transport->readSocket(data, sizeof data, nullptr), transport->writeSocket(data, sizeof data, nullptr),
              transport->writeSocketBlocking(data, sizeof data)};
  };
  ASSERT_EQ(connect(*transport), 0);
  EXPECT_EQ(transport->terminateConnection(), 0);
  owner_.onReport = nullptr;
  EXPECT_THAT(inside, ElementsAre(SOCKETTRANSPORT_ERROR_CONNECTION_PENDING, SOCKETTRANSPORT_ERROR_CONNECTION_PENDING,
                                  SOCKETTRANSPORT_ERROR_CONNECTION_PENDING));
  ASSERT_EQ(owner_.reports.size(), 1u);
  EXPECT_EQ(owner_.reports[0].status, SOCKETTRANSPORT_ERROR_CONNECT_CANCELED);
  // The system had made the connection all the same; it carried nothing.
  LoopbackPeer peer = listener.accept();
  EXPECT_EQ(peer.receive(16), "");
}

// The post-connect step of a connect still underway, by its flags: 1 the
// connect event (here with no FD_CONNECT recorded yet), 2 the timer, any
// other value refused. Each ends the connect with one report.
TEST_F(AsyncConnect, PostConnectFlagsPickTheOutcome) {
  struct Case {
    int flags;
    int expected;
    const char* logged;  // or null
  };
  const Case cases[] = {
      {1, SOCKETTRANSPORT_ERROR_CONNECT, nullptr},
      {2, SOCKETTRANSPORT_ERROR_CONNECT_TIMEOUT, nullptr},
      {3, SOCKETTRANSPORT_ERROR_BAD_PARAMETER,
       "E CSocketTransport::postConnectProcessing | Invalid async flags parameter value of 3"},
      {0x7FFFFFFF, SOCKETTRANSPORT_ERROR_BAD_PARAMETER,
       "E CSocketTransport::postConnectProcessing | Invalid async flags parameter value of 2147483647"},
  };
  LoopbackPeer listener = ipcListener();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    owner_.reports.clear();
    newLines();
    testctl::armConnectStall(1);
    auto transport = make();
    ASSERT_EQ(connect(*transport), 0);
    EXPECT_EQ(transport->postConnectProcessing(c.flags), c.expected);
    ASSERT_EQ(owner_.reports.size(), 1u);
    EXPECT_EQ(owner_.reports[0].status, c.expected);
    EXPECT_FALSE(transport->asyncConnect);
    EXPECT_EQ(transport->connectEvent, nullptr);
    EXPECT_EQ(transport->connectTimer, nullptr);
    if (c.logged) {
      EXPECT_THAT(newLines(), Contains(c.logged));
    }
    EXPECT_EQ(transport->terminateConnection(), 0);
    EXPECT_EQ(owner_.reports.size(), 1u);
  }
}

TEST_F(AsyncConnect, IsRefusedForADatagramTransport) {
  int status = -1;
  TestUdpTransport transport(&status, 0, &owner_);
  ASSERT_EQ(status, 0);
  transport.asyncConnect = true;
  EXPECT_EQ(connect(transport), SOCKETTRANSPORT_ERROR_UNEXPECTED);
  EXPECT_EQ(events(), baseEvents_);
}

namespace {

// A step that fails inside connectTransport while it connects asynchronously.
struct AsyncFailure {
  const char* name;
  const char* fault;  // "Name@n": the nth call of Name fails
  DWORD error;
  const wchar_t* reserved;
  int expected;
  const char* logged;  // a line the failure logs, or null
};

void PrintTo(const AsyncFailure& c, std::ostream* out) { *out << c.name; }

class AsyncConnectFailures : public AsyncConnect, public testing::WithParamInterface<AsyncFailure> {};

}  // namespace

// Such a failure is the call's result: no OnTransportInitiateComplete comes,
// during the call or after it.
TEST_P(AsyncConnectFailures, AreReportedOnlyByTheReturnedStatus) {
  const AsyncFailure& c = GetParam();
  LoopbackPeer listener = ipcListener();
  auto transport = make();
  if (c.fault) {
    std::string fault = c.fault;
    size_t at = fault.find('@');
    testctl::armFault(fault.substr(0, at), static_cast<unsigned>(std::stoul(fault.substr(at + 1))), c.error);
  }
  EXPECT_EQ(connect(*transport, "127.0.0.1", kIpcPort, c.reserved), c.expected);
  if (c.logged) {
    EXPECT_THAT(lines(), Contains(c.logged));
  }
  for (int i = 0; i < 3; ++i) pumpOnce();
  EXPECT_TRUE(owner_.reports.empty());
  EXPECT_FALSE(transport->asyncConnect);
  EXPECT_EQ(transport->getSocket(), INVALID_SOCKET);
  EXPECT_EQ(events(), baseEvents_);
  EXPECT_EQ(testctl::openSockets(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    AsyncConnect, AsyncConnectFailures,
    testing::Values(
        AsyncFailure{"ReservedString", nullptr, 0, L"x", SOCKETTRANSPORT_ERROR_UNEXPECTED, nullptr},
        AsyncFailure{"ReadEvent", "CreateEventW@1", 8, L"", EVENT_ERROR_CREATE_FAILED,
                     "E CSocketTransport::createConnectionObjects | CCEvent | 0xFE01000F | read event"},
        AsyncFailure{"Socket", "WSASocketW@1", 10055, L"", SOCKETTRANSPORT_ERROR_SOCKET,
                     "E CSocketTransport::createSocket | ::WSASocket | 0x00002747"},
        AsyncFailure{"ConnectEvent", "CreateEventW@3", 8, L"", EVENT_ERROR_CREATE_FAILED,
                     "E CSocketTransport::connectTransport | CCEvent | 0xFE01000F"},
        AsyncFailure{"EventSelect", "WSAEventSelect@1", 10022, L"", SOCKETTRANSPORT_ERROR_EVENT_SELECT,
                     "E CSocketTransport::connectTransport | ::WSAEventSelect | 0x00002726"},
        AsyncFailure{"Connect", "WSAConnect@1", 10051, L"", SOCKETTRANSPORT_ERROR_CONNECT,
                     "E CSocketTransport::connectTransport | ::WSAConnect | 0x00002743"}),
    [](const testing::TestParamInfo<AsyncFailure>& info) { return std::string(info.param.name); });

namespace {

// qWAVE stand-ins: what the wrapper asked, and whether setting the flow works.
struct FakeQos {
  static std::vector<DWORD> dscps;
  static bool setFails;
  static BOOL WINAPI add(HANDLE, SOCKET, PSOCKADDR, QOS_TRAFFIC_TYPE, DWORD, PQOS_FLOWID flow) {
    *flow = 7;
    return TRUE;
  }
  static BOOL WINAPI set(HANDLE, QOS_FLOWID, QOS_SET_FLOW, ULONG, PVOID buffer, DWORD, LPOVERLAPPED) {
    if (setFails) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return FALSE;
    }
    dscps.push_back(*static_cast<DWORD*>(buffer));
    return TRUE;
  }
  static BOOL WINAPI remove(HANDLE, SOCKET, QOS_FLOWID, DWORD) { return TRUE; }
  static BOOL WINAPI close(HANDLE) { return TRUE; }
};
std::vector<DWORD> FakeQos::dscps;
bool FakeQos::setFails = false;

class Udp : public SocketTransportTest {
 protected:
  void SetUp() override {
    SocketTransportTest::SetUp();
    FakeQos::dscps.clear();
    FakeQos::setFails = false;
    int status = -1;
    transport_ = std::make_unique<TestUdpTransport>(&status, 0, &owner_);
    ASSERT_EQ(status, 0);
  }
  void TearDown() override {
    transport_.reset();
    SocketTransportTest::TearDown();
  }
  // Marking on, through a wrapper built on the fakes.
  void connectMarked() {
    transport_->qosEnabled = true;
    transport_->qosWrapper.reset(new CQOSWrapper(nullptr, reinterpret_cast<HANDLE>(1), nullptr, FakeQos::add,
                                                 FakeQos::set, FakeQos::remove, FakeQos::close));
    ASSERT_EQ(connect(*transport_, "127.0.0.1", echo_.port()), 0);
  }
  LoopbackPeer echo_ = LoopbackPeer::udp();
  std::unique_ptr<TestUdpTransport> transport_;
};

}  // namespace

TEST_F(Udp, DatagramRoundTrip) {
  ASSERT_EQ(connect(*transport_, "127.0.0.1", echo_.port()), 0);
  unsigned char reply[32];
  ASSERT_EQ(transport_->readSocket(reply, sizeof reply, nullptr), 0);
  unsigned char datagram[] = {'d', 'g', 'r', 'a', 'm'};
  ASSERT_EQ(transport_->writeSocket(datagram, sizeof datagram, nullptr), 0);
  EXPECT_EQ(echo_.echoDatagram(), "dgram");
  ASSERT_TRUE(pumpUntilReports(2));
  std::vector<std::string> kinds;
  for (const Report& r : owner_.reports) kinds.push_back(r.what + ":" + std::to_string(r.bytes));
  EXPECT_THAT(kinds, testing::UnorderedElementsAre("write:5", "read:5"));
  EXPECT_EQ(std::string(reply, reply + 5), "dgram");
  EXPECT_EQ(transport_->writeSocketBlocking(datagram, sizeof datagram), 0);
  EXPECT_EQ(echo_.echoDatagram(), "dgram");
}

// Each read takes its datagram from the socket: the next read gets the next one.
TEST_F(Udp, EachReadTakesTheNextDatagram) {
  ASSERT_EQ(connect(*transport_, "127.0.0.1", echo_.port()), 0);
  for (std::string datagram : {"first", "second"}) {
    SCOPED_TRACE(datagram);
    owner_.reports.clear();
    ASSERT_EQ(transport_->writeSocketBlocking(reinterpret_cast<unsigned char*>(&datagram[0]), datagram.size()), 0);
    EXPECT_EQ(echo_.echoDatagram(), datagram);
    unsigned char reply[32] = {};
    ASSERT_EQ(transport_->readSocket(reply, sizeof reply, nullptr), 0);
    ASSERT_TRUE(pumpUntilReports(1));
    EXPECT_EQ(std::string(reply, reply + owner_.reports[0].bytes), datagram);
  }
}

TEST_F(Udp, MarksEachDscpChangeOnceAndSkipsUnmarkedRecords) {
  connectMarked();
  CQosPacketRecord records[] = {{1, 46}, {1, 46}, {1, 0}, {0, 10}};
  unsigned char datagram[] = {'x'};
  for (auto& record : records) {
    ASSERT_EQ(transport_->writeSocket(datagram, 1, &record), 0);
    EXPECT_EQ(echo_.echoDatagram(), "x");
    ASSERT_TRUE(pumpUntil([&] { return transport_->writeCount == 0; }));
  }
  EXPECT_THAT(FakeQos::dscps, ElementsAre(46u, 0u));
  EXPECT_EQ(transport_->currentDscp, 0);
}

TEST_F(Udp, AFailingDscpSetIsLoggedOnceAndTheDatagramsStillGo) {
  FakeQos::setFails = true;
  connectMarked();
  CQosPacketRecord records[] = {{1, 46}, {1, 10}};
  unsigned char datagram[] = {'y'};
  for (auto& record : records) {
    ASSERT_EQ(transport_->writeSocket(datagram, 1, &record), 0);
    EXPECT_EQ(echo_.echoDatagram(), "y");
    ASSERT_TRUE(pumpUntil([&] { return transport_->writeCount == 0; }));
  }
  EXPECT_FALSE(transport_->qosEnabled);
  std::vector<std::string> failures;
  for (const std::string& line : lines())
    if (line.find("SetFlow failed") != std::string::npos) failures.push_back(line);
  EXPECT_THAT(failures, ElementsAre("E CSocketTransport::setDiffServ | SetFlow failed. Error: 50"));
}
