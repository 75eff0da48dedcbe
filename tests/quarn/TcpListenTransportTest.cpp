// The listening transport: binding with exclusive use, the port the system
// chose, failures that leave it idle, accepted connections handed to the
// listener (refused, failed, re-listened inside the callback) and a
// connection adopted by a transport that then carries bytes both ways.
#include "SocketTransportFixture.h"

#include <gmock/gmock.h>

#include <cstring>

using testing::Contains;
using testing::HasSubstr;

namespace {

class Listening : public SocketTransportTest {
 protected:
  std::unique_ptr<TestListenTransport> make() {
    int status = -1;
    auto transport = std::make_unique<TestListenTransport>(&status, 0, &owner_);
    EXPECT_EQ(status, 0);
    return transport;
  }
  int listenOn(CTcpListenTransport& transport, const char* address, uint16_t port) {
    CIPAddr ip;
    EXPECT_EQ(ip.setIPAddress(address), 0);
    return transport.initiateListening(ip, port, SOMAXCONN);
  }
  static uint16_t portOf(const SOCKADDR_STORAGE& address) {
    return ntohs(reinterpret_cast<const SOCKADDR_IN*>(&address)->sin_port);
  }
};

SOCKADDR_STORAGE peerAddress(int family, const char* bytes16) {
  SOCKADDR_STORAGE out{};
  out.ss_family = static_cast<ADDRESS_FAMILY>(family);
  if (family == AF_INET) std::memcpy(&reinterpret_cast<SOCKADDR_IN*>(&out)->sin_addr, bytes16, 4);
  if (family == AF_INET6) std::memcpy(reinterpret_cast<SOCKADDR_IN6*>(&out)->sin6_addr.s6_addr, bytes16, 16);
  return out;
}

}  // namespace

TEST_F(Listening, PortZeroReportsTheChosenPortAndASecondListenIsRefused) {
  auto transport = make();
  ASSERT_EQ(listenOn(*transport, "127.0.0.1", 0), 0);
  uint16_t port = portOf(transport->getLocalAddress());
  EXPECT_NE(port, 0);
  EXPECT_EQ(events(), baseEvents_ + 1);
  EXPECT_EQ(listenOn(*transport, "127.0.0.1", 0), SOCKETTRANSPORT_ERROR_SOCKET_ALREADY_IN_USE);
  EXPECT_EQ(portOf(transport->getLocalAddress()), port);
  LoopbackPeer client = LoopbackPeer::connectTo(port);
  ASSERT_TRUE(pumpUntilReports(1));
  EXPECT_EQ(owner_.reports[0].status, 0);
  // The owner refused it (1): logged and closed, so the peer sees EOF.
  EXPECT_THAT(lines(), Contains("E CTcpListenTransport::acceptCallbackHandler | "
                                "IListenSocketTransportCB::OnSocketAcceptComplete | 0x00000001"));
  EXPECT_EQ(client.receive(1), "");
  EXPECT_EQ(transport->terminateListening(), 0);
  EXPECT_EQ(events(), baseEvents_);
  EXPECT_EQ(testctl::openSockets(), 0u);
}

TEST_F(Listening, AnExclusivelyHeldPortCannotBeBoundAndTheTransportIsIdleAgain) {
  auto first = make();
  ASSERT_EQ(listenOn(*first, "127.0.0.1", 0), 0);
  uint16_t port = portOf(first->getLocalAddress());
  auto second = make();
  EXPECT_EQ(listenOn(*second, "127.0.0.1", port), SOCKETTRANSPORT_ERROR_BIND);
  EXPECT_THAT(lines(), Contains("E CTcpListenTransport::initiateListening | ::bind | 0x00002740 | unable to bind to "
                                "[127.0.0.1]:" + std::to_string(port)));
  EXPECT_EQ(second->getSocket(), INVALID_SOCKET);
  EXPECT_EQ(events(), baseEvents_ + 1);
}

TEST_F(Listening, Ipv6LoopbackReadsBackTheLongAddress) {
  if (!LoopbackPeer::ipv6Available()) GTEST_SKIP() << "no IPv6 loopback on this host";
  auto transport = make();
  ASSERT_EQ(listenOn(*transport, "::1", 0), 0);
  EXPECT_EQ(transport->getLocalAddress().ss_family, AF_INET6);
  LoopbackPeer client = LoopbackPeer::connectTo(portOf(transport->getLocalAddress()), true);
  ASSERT_TRUE(pumpUntilReports(1));
  EXPECT_EQ(owner_.accepted[0].peerAddress.ss_family, AF_INET6);
}

struct ListenFailure {
  const char* name;
  const char* fault;
  int expected;
  const char* invoked;
};

class ListenFailures : public Listening, public testing::WithParamInterface<ListenFailure> {};

TEST_P(ListenFailures, LeaveTheTransportIdle) {
  const ListenFailure& c = GetParam();
  auto transport = make();
  testctl::armFault(c.fault, 1, WSAEINVAL);
  EXPECT_EQ(listenOn(*transport, "127.0.0.1", 0), c.expected);
  EXPECT_THAT(lines(), Contains(HasSubstr(std::string("E CTcpListenTransport::initiateListening | ") + c.invoked)));
  EXPECT_EQ(transport->getSocket(), INVALID_SOCKET);
  EXPECT_EQ(events(), baseEvents_);
  EXPECT_EQ(testctl::openSockets(), 0u);
  EXPECT_EQ(listenOn(*transport, "127.0.0.1", 0), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Listening, ListenFailures,
    testing::Values(ListenFailure{"Exclusive", "setsockopt", SOCKETTRANSPORT_ERROR_REUSEADDR, "::setsockopt"},
                    ListenFailure{"Bind", "bind", SOCKETTRANSPORT_ERROR_BIND, "::bind"},
                    ListenFailure{"Name", "getsockname", SOCKETTRANSPORT_ERROR_GETSOCKNAME, "::getsockname"},
                    ListenFailure{"Select", "WSAEventSelect", SOCKETTRANSPORT_ERROR_EVENT_SELECT, "::WSAEventSelect"},
                    ListenFailure{"Listen", "listen", SOCKETTRANSPORT_ERROR_LISTEN, "::listen"}),
    [](const testing::TestParamInfo<ListenFailure>& info) { return std::string(info.param.name); });

struct PeerCase {
  const char* name;
  int family;
  const char* bytes;
  int expected;
};

class AcceptedPeers : public Listening, public testing::WithParamInterface<PeerCase> {};

TEST_P(AcceptedPeers, SetSocketInfoRefusesUnspecifiedAndForeignPeers) {
  const PeerCase& c = GetParam();
  CAcceptedSocketInfo info;
  EXPECT_EQ(info.setSocketInfo(0x1234, peerAddress(c.family, c.bytes)), c.expected);
  EXPECT_EQ(info.socket, c.expected == 0 ? SOCKET(0x1234) : INVALID_SOCKET);
}

INSTANTIATE_TEST_SUITE_P(
    Listening, AcceptedPeers,
    testing::Values(PeerCase{"Loopback4", AF_INET, "\x7f\0\0\x01", 0},
                    PeerCase{"Unspecified4", AF_INET, "\0\0\0\0", SOCKETTRANSPORT_ERROR_BAD_PARAMETER},
                    PeerCase{"Loopback6", AF_INET6, "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x01", 0},
                    PeerCase{"Unspecified6", AF_INET6, "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0",
                             SOCKETTRANSPORT_ERROR_BAD_PARAMETER},
                    PeerCase{"Unix", 1, "", 0},
                    PeerCase{"OtherFamily", 17, "", SOCKETTRANSPORT_ERROR_BAD_PARAMETER}),
    [](const testing::TestParamInfo<PeerCase>& info) { return std::string(info.param.name); });

TEST_F(Listening, AFailedAcceptIsReportedAndListeningGoesOn) {
  auto transport = make();
  ASSERT_EQ(listenOn(*transport, "127.0.0.1", 0), 0);
  uint16_t port = portOf(transport->getLocalAddress());
  testctl::armFault("WSAAccept", 1, WSAECONNRESET);
  LoopbackPeer refused = LoopbackPeer::connectTo(port);
  ASSERT_TRUE(pumpUntilReports(1));
  EXPECT_EQ(owner_.reports[0].status, SOCKETTRANSPORT_ERROR_ACCEPT);
  EXPECT_EQ(owner_.accepted[0].lastError, WSAECONNRESET);
  EXPECT_EQ(owner_.accepted[0].socket, INVALID_SOCKET);
  EXPECT_EQ(refused.receive(1), "");
  owner_.onAccept = [](int, CAcceptedSocketInfo* info) { return closesocket(info->socket); };
  LoopbackPeer next = LoopbackPeer::connectTo(port);
  ASSERT_TRUE(pumpUntilReports(2));
  EXPECT_EQ(owner_.reports[1].status, 0);
}

// An accepted socket whose inherited selection cannot be cancelled is not
// handed over: the listener hears the failure with no socket, and the
// socket is closed whatever the listener answers (logged when it refuses).
TEST_F(Listening, AnAcceptedSocketThatCannotBeDeselectedIsClosed) {
  auto transport = make();
  ASSERT_EQ(listenOn(*transport, "127.0.0.1", 0), 0);
  uint16_t port = portOf(transport->getLocalAddress());
  for (int answer : {0, 1}) {
    SCOPED_TRACE(answer);
    owner_.reports.clear();
    owner_.accepted.clear();
    newLines();
    owner_.onAccept = [&](int, CAcceptedSocketInfo*) { return answer; };
    testctl::armFault("WSAEventSelect", 1, WSAEINVAL);
    LoopbackPeer client = LoopbackPeer::connectTo(port);
    ASSERT_TRUE(pumpUntilReports(1));
    EXPECT_EQ(owner_.reports[0].status, SOCKETTRANSPORT_ERROR_EVENT_SELECT);
    EXPECT_EQ(owner_.accepted[0].socket, INVALID_SOCKET);
    EXPECT_EQ(owner_.accepted[0].lastError, 0);
    std::vector<std::string> logged = newLines();
    EXPECT_THAT(logged, Contains("E CTcpListenTransport::acceptCallbackHandler | ::WSAEventSelect | 0x00002726"));
    std::vector<std::string> refusals;
    for (const std::string& line : logged)
      if (line.find("IListenSocketTransportCB::OnSocketAcceptComplete") != std::string::npos) refusals.push_back(line);
    if (answer == 0) {
      EXPECT_THAT(refusals, testing::IsEmpty());
    } else {
      EXPECT_THAT(refusals, testing::ElementsAre("E CTcpListenTransport::acceptCallbackHandler | "
                                                 "IListenSocketTransportCB::OnSocketAcceptComplete | 0x00000001"));
    }
    EXPECT_EQ(client.receive(1), "");
    EXPECT_EQ(testctl::openSockets(), 1u);
  }
}

TEST_F(Listening, TheListenerMayReopenListeningInsideTheCallback) {
  auto transport = make();
  ASSERT_EQ(listenOn(*transport, "127.0.0.1", 0), 0);
  uint16_t port = portOf(transport->getLocalAddress());
  // As the depot does when an accept ends with 10053.
  owner_.onAccept = [&](int status, CAcceptedSocketInfo* info) {
    if (status == SOCKETTRANSPORT_ERROR_ACCEPT && info->lastError == WSAECONNABORTED) {
      EXPECT_EQ(transport->terminateListening(), 0);
      EXPECT_EQ(listenOn(*transport, "127.0.0.1", port), 0);
    }
    return 1;
  };
  testctl::armFault("WSAAccept", 1, WSAECONNABORTED);
  // Reset, not closed: no TIME_WAIT keeps the port from the new listen.
  LoopbackPeer::connectTo(port).reset();
  ASSERT_TRUE(pumpUntilReports(1));
  EXPECT_EQ(owner_.reports[0].status, SOCKETTRANSPORT_ERROR_ACCEPT);
  LoopbackPeer second = LoopbackPeer::connectTo(port);
  ASSERT_TRUE(pumpUntilReports(2));
  EXPECT_EQ(owner_.reports[1].status, 0);
  EXPECT_EQ(events(), baseEvents_ + 1);
}

TEST_F(Listening, AnAdoptedConnectionCarriesBytesBothWays) {
  auto transport = make();
  ASSERT_EQ(listenOn(*transport, "127.0.0.1", 0), 0);
  RecordingOwner connectionOwner;
  std::unique_ptr<TestTcpTransport> adopted;
  owner_.onAccept = [&](int status, CAcceptedSocketInfo* info) {
    EXPECT_EQ(status, 0);
    int made = -1;
    adopted = std::make_unique<TestTcpTransport>(&made, *info, &connectionOwner);
    return made;
  };
  LoopbackPeer client = LoopbackPeer::connectTo(portOf(transport->getLocalAddress()));
  ASSERT_TRUE(pumpUntilReports(1));
  ASSERT_TRUE(adopted);
  EXPECT_THAT(adopted->getAddressText(), HasSubstr("Local Addr: [127.0.0.1]:"));
  unsigned char buffer[4];
  ASSERT_EQ(adopted->readSocket(buffer, sizeof buffer, nullptr), 0);
  client.send("ping");
  ASSERT_TRUE(pumpUntil([&] { return !connectionOwner.reports.empty(); }));
  EXPECT_EQ(std::string(buffer, buffer + 4), "ping");
  unsigned char reply[] = {'p', 'o', 'n', 'g'};
  EXPECT_EQ(adopted->writeSocketBlocking(reply, sizeof reply), 0);
  EXPECT_EQ(client.receive(4), "pong");
  EXPECT_EQ(adopted->terminateConnection(), 0);
  adopted.reset();
}

TEST_F(Listening, AnAcceptedSocketInfoWithoutASocketMakesNoEvents) {
  CAcceptedSocketInfo info;
  int status = -1;
  TestTcpTransport transport(&status, info, &owner_);
  EXPECT_EQ(status, SOCKETTRANSPORT_ERROR_BAD_PARAMETER);
  EXPECT_EQ(events(), baseEvents_);
}
