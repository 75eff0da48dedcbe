// Connecting a TCP transport: the blocking connect the IPC layer uses (its
// address text, refusals and every failing step, each leaving the transport
// at its defaults) and the asynchronous connect with its event and timer.
#include "SocketTransportFixture.h"

#include <gmock/gmock.h>

#include <cstring>
#include <regex>

using testing::Contains;
using testing::HasSubstr;

namespace {

// The transport is back at its defaults, with nothing left in the context.
void expectDefaults(TestTcpTransport& transport, size_t events, size_t actual) {
  EXPECT_EQ(transport.getSocket(), INVALID_SOCKET);
  ASSERT_EQ(transport.writeContexts.size(), 10u);
  for (auto& slot : transport.writeContexts) EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(transport.readContext, nullptr);
  EXPECT_EQ(actual, events);
  EXPECT_EQ(transport.getAddressText(), "Local Addr: unknown, Remote Addr: unknown");
}

}  // namespace

TEST_F(SocketTransportTest, BlockingConnectRecordsBothEndpoints) {
  LoopbackPeer listener = ipcListener();
  int status = -1;
  TestTcpTransport transport(&status, 0, &owner_);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(connect(transport), 0);
  LoopbackPeer peer = listener.accept();
  std::smatch parts;
  std::string text = transport.getAddressText();
  ASSERT_TRUE(std::regex_match(text, parts,
                               std::regex(R"(Local Addr: \[127\.0\.0\.1\]:([0-9]+), Remote Addr: \[127\.0\.0\.1\]:62522)")))
      << text;
  EXPECT_NE(parts[1].str(), "62522");
  EXPECT_NE(parts[1].str(), "0");
  EXPECT_TRUE(owner_.reports.empty());
  EXPECT_EQ(events(), baseEvents_ + 2);
  EXPECT_EQ(connect(transport), SOCKETTRANSPORT_ERROR_SOCKET_ALREADY_IN_USE);
  EXPECT_NE(transport.getSocket(), INVALID_SOCKET);
  EXPECT_EQ(transport.terminateConnection(), 0);
  EXPECT_EQ(events(), baseEvents_);
  EXPECT_TRUE(owner_.reports.empty());
}

// Kinds give the socket type and protocol; an unknown kind or a missing
// owner is refused.
TEST_F(SocketTransportTest, DefaultValuesByKind) {
  struct Case {
    uint32_t kind;
    bool withOwner;
    int expected;
    int socketType, protocol;  // when accepted
  };
  const Case cases[] = {
      {1, true, 0, SOCK_STREAM, IPPROTO_TCP},
      {2, true, 0, SOCK_DGRAM, IPPROTO_UDP},
      {99, true, 0, SOCK_STREAM, 0},
      {100, true, 0, SOCK_SEQPACKET, 0},
      {0, true, SOCKETTRANSPORT_ERROR_BAD_PARAMETER, 0, 0},
      {3, true, SOCKETTRANSPORT_ERROR_BAD_PARAMETER, 0, 0},
      {98, true, SOCKETTRANSPORT_ERROR_BAD_PARAMETER, 0, 0},
      {101, true, SOCKETTRANSPORT_ERROR_BAD_PARAMETER, 0, 0},
      {1, false, SOCKETTRANSPORT_ERROR_BAD_PARAMETER, 0, 0},
  };
  int status = -1;
  TestTcpTransport transport(&status, 0, &owner_);
  ASSERT_EQ(status, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.withOwner ? "" : " without an owner"));
    transport.socketType = -1;
    transport.protocol = -1;
    EXPECT_EQ(transport.setDefaultValues(c.kind, c.withOwner ? &owner_ : nullptr), c.expected);
    if (c.expected == 0) {
      EXPECT_EQ(transport.socketType, c.socketType);
      EXPECT_EQ(transport.protocol, c.protocol);
      EXPECT_EQ(transport.getAddressText(), "Local Addr: unknown, Remote Addr: unknown");
      EXPECT_EQ(transport.writeContexts.size(), 10u);
    }
  }
}

// The remote address length handed to Winsock follows the peer's family.
TEST_F(SocketTransportTest, RemoteAddressLengthFollowsThePeersFamily) {
  struct Case {
    const char* address;
    bool ipv6;
    int length;
    const char* text;
  };
  for (Case c : {Case{"127.0.0.1", false, 16, "127.0.0.1"}, Case{"::1", true, 28, "0:0:0:0:0:0:0:1"}}) {
    SCOPED_TRACE(c.address);
    if (c.ipv6 && !LoopbackPeer::ipv6Available()) continue;
    LoopbackPeer listener = LoopbackPeer::listenOn(0, c.ipv6);
    int status = -1;
    TestTcpTransport transport(&status, 0, &owner_);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(transport.getRemoteAddressLength(), 0);
    ASSERT_EQ(connect(transport, c.address, listener.port()), 0);
    LoopbackPeer peer = listener.accept();
    EXPECT_EQ(transport.getRemoteAddressLength(), c.length);
    EXPECT_THAT(transport.getAddressText(),
                HasSubstr(std::string("Remote Addr: [") + c.text + "]:" + std::to_string(listener.port())));
    EXPECT_EQ(transport.terminateConnection(), 0);
  }
}

TEST_F(SocketTransportTest, RefusedConnectResetsTheTransportAndASecondConnectWorks) {
  int status = -1;
  TestTcpTransport transport(&status, 0, &owner_);
  LoopbackPeer refuser = ipcRefuser();
  EXPECT_EQ(connect(transport), SOCKETTRANSPORT_ERROR_CONNECT);
  EXPECT_THAT(lines(), Contains("E CSocketTransport::connectTransport | ::WSAConnect | 0x0000274D"));
  expectDefaults(transport, baseEvents_, events());
  refuser.close();
  LoopbackPeer listener = ipcListener();
  EXPECT_EQ(connect(transport), 0);
  LoopbackPeer peer = listener.accept();
  EXPECT_THAT(transport.getAddressText(), HasSubstr("Remote Addr: [127.0.0.1]:62522"));
  EXPECT_EQ(transport.terminateConnection(), 0);
  EXPECT_TRUE(owner_.reports.empty());
}

// A blocking connect that gets no answer is given up at the transport's
// connect time-out, as a failed connect with the time-out's error, however
// long the system itself would try.
TEST_F(SocketTransportTest, BlockingConnectThatGetsNoAnswerFailsAtItsBound) {
  LoopbackPeer listener = ipcListener();
  testctl::armConnectStall(1);
  int status = -1;
  TestTcpTransport transport(&status, 0, &owner_);
  const DWORD start = GetTickCount();
  EXPECT_EQ(connect(transport), SOCKETTRANSPORT_ERROR_CONNECT);
  EXPECT_EQ(GetTickCount() - start, kConnectTimeoutMilliseconds);
  EXPECT_THAT(lines(), Contains("E CSocketTransport::connectTransport | ::WSAConnect | 0x0000274C"));
  expectDefaults(transport, baseEvents_, events());
  EXPECT_TRUE(owner_.reports.empty());
  EXPECT_EQ(testctl::openSockets(), 0u);
}

TEST_F(SocketTransportTest, ConnectOnAClosedTransportIsRefusedUntouched) {
  LoopbackPeer listener = ipcListener();
  int status = -1;
  TestTcpTransport transport(&status, 0, &owner_);
  transport.closed = true;
  EXPECT_EQ(connect(transport), SOCKETTRANSPORT_ERROR_TRANSPORT_CLOSED);
  EXPECT_EQ(events(), baseEvents_);
  EXPECT_TRUE(lines().empty());
}

struct ConnectFailure {
  const char* name;
  const char* fault;  // armed on its first call, or null
  DWORD error;
  const wchar_t* reserved;
  const wchar_t* interfaceName;
  int expected;
  const char* logged;  // a line the failure logs, or null
};

class ConnectFailures : public SocketTransportTest, public testing::WithParamInterface<ConnectFailure> {};

TEST_P(ConnectFailures, EndAtTheDefaults) {
  const ConnectFailure& c = GetParam();
  LoopbackPeer listener = ipcListener();
  int status = -1;
  TestTcpTransport transport(&status, 0, &owner_);
  ASSERT_EQ(status, 0);
  if (c.fault) {
    // "Name@n" arms the nth call.
    std::string fault = c.fault;
    size_t at = fault.find('@');
    unsigned nth = at == std::string::npos ? 1 : static_cast<unsigned>(std::stoul(fault.substr(at + 1)));
    testctl::armFault(fault.substr(0, at), nth, c.error);
  }
  EXPECT_EQ(connect(transport, "127.0.0.1", kIpcPort, c.reserved, c.interfaceName), c.expected);
  if (c.logged) {
    EXPECT_THAT(lines(), Contains(c.logged));
  }
  expectDefaults(transport, baseEvents_, events());
  EXPECT_TRUE(owner_.reports.empty());
  EXPECT_EQ(testctl::openSockets(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    SocketTransportTest, ConnectFailures,
    testing::Values(
        ConnectFailure{"ReservedString", nullptr, 0, L"x", L"", SOCKETTRANSPORT_ERROR_UNEXPECTED, nullptr},
        ConnectFailure{"InterfaceName", nullptr, 0, L"", L"eth0", SOCKETTRANSPORT_ERROR_NOT_IMPLEMENTED,
                       "E CSocketTransport::connectTransport | CSocketTransport::bindSocketToInterface | 0xFE1E0001"},
        ConnectFailure{"ReadEvent", "CreateEventW", 8, L"", L"", EVENT_ERROR_CREATE_FAILED,
                       "E CSocketTransport::createConnectionObjects | CCEvent | 0xFE01000F | read event"},
        ConnectFailure{"WriteEvent", "CreateEventW@2", 8, L"", L"", EVENT_ERROR_CREATE_FAILED,
                       "E CSocketTransport::createConnectionObjects | CCEvent | 0xFE01000F | write event"},
        ConnectFailure{"Socket", "WSASocketW", 10055, L"", L"", SOCKETTRANSPORT_ERROR_SOCKET,
                       "E CSocketTransport::createSocket | ::WSASocket | 0x00002747"},
        ConnectFailure{"Connect", "WSAConnect", 10051, L"", L"", SOCKETTRANSPORT_ERROR_CONNECT,
                       "E CSocketTransport::connectTransport | ::WSAConnect | 0x00002743"},
        ConnectFailure{"LocalName", "getsockname", 10022, L"", L"", SOCKETTRANSPORT_ERROR_GETSOCKNAME,
                       "E CSocketTransport::postConnectProcessing | ::getsockname | 0x00002726"},
        ConnectFailure{"ConnectEvent", "CreateEventW@3", 8, L"", L"", EVENT_ERROR_CREATE_FAILED,
                       "E CSocketTransport::connectTransport | CCEvent | 0xFE01000F"},
        ConnectFailure{"ConnectSelection", "WSAEventSelect", 10022, L"", L"", SOCKETTRANSPORT_ERROR_EVENT_SELECT,
                       "E CSocketTransport::connectTransport | ::WSAEventSelect | 0x00002726"},
        ConnectFailure{"ConnectOutcome", "WSAEnumNetworkEvents", 10022, L"", L"",
                       SOCKETTRANSPORT_ERROR_ENUM_NETWORK_EVENTS,
                       "E CSocketTransport::connectTransport | ::WSAEnumNetworkEvents | 0x00002726"},
        ConnectFailure{"CancelSelection", "WSAEventSelect@2", 10022, L"", L"", SOCKETTRANSPORT_ERROR_EVENT_SELECT,
                       "E CSocketTransport::postConnectProcessing | ::WSAEventSelect | 0x00002726"}),
    [](const testing::TestParamInfo<ConnectFailure>& info) { return std::string(info.param.name); });

namespace {

// An accepted connection as a listener hands it over: a connected socket of
// the caller's and the peer address the accept gave.
class AcceptedSocket : public SocketTransportTest {
 protected:
  void SetUp() override {
    SocketTransportTest::SetUp();
    ASSERT_EQ(supportStatus_, 0);
    info_.socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    ASSERT_NE(info_.socket, INVALID_SOCKET);
    SOCKADDR_IN address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(listener_.port());
    ASSERT_EQ(WSAConnect(info_.socket, reinterpret_cast<SOCKADDR*>(&address), sizeof address, nullptr, nullptr,
                         nullptr, nullptr),
              0);
    peer_ = listener_.accept();
    std::memcpy(&info_.peerAddress, &address, sizeof address);
    newLines();
  }
  void TearDown() override {
    if (info_.socket != INVALID_SOCKET) closesocket(info_.socket);
    SocketTransportTest::TearDown();
  }
  int supportStatus_ = -1;
  CSocketSupport support_{&supportStatus_};
  LoopbackPeer listener_ = LoopbackPeer::listenOn(0);
  LoopbackPeer peer_;
  CAcceptedSocketInfo info_;
};

// Events of the context held by others, leaving `free` places in the list.
std::vector<std::unique_ptr<CCEvent>> occupyEventList(CEventList& list, size_t free) {
  std::vector<std::unique_ptr<CCEvent>> held;
  while (list.getEvents().size() < kMaxEventListSize - free) {
    int result = -1;
    held.push_back(
        std::make_unique<CCEvent>(&result, &list, kEventTypeOverlapped, [](void*, uint32_t) {}, nullptr, 0));
    EXPECT_EQ(result, 0);
  }
  return held;
}

}  // namespace

// The caller keeps the socket when the adoption fails: it is neither closed
// by the failed constructor nor by the destructor, and its owner closes it once.
TEST_F(AcceptedSocket, AFailedAdoptionLeavesTheSocketToTheCaller) {
  struct Case {
    size_t freeEvents;
    const char* logged;
  };
  for (Case c : {Case{0, "read event"}, Case{1, "write event"}}) {
    SCOPED_TRACE(c.logged);
    auto held = occupyEventList(context_->getEventList(), c.freeEvents);
    size_t before = events();
    {
      int status = -1;
      TestTcpTransport transport(&status, info_, &owner_);
      EXPECT_EQ(status, EVENTLIST_ERROR_LIMIT_EXCEEDED);
      EXPECT_EQ(transport.getSocket(), INVALID_SOCKET);
      EXPECT_THAT(lines(), Contains(HasSubstr(c.logged)));
      EXPECT_THAT(lines(), Contains("E CSocketTransport::CSocketTransport | CSocketTransport::createConnectObjects | "
                                    "0xFE8C000A"));
    }
    EXPECT_EQ(events(), before);
    EXPECT_EQ(testctl::openSockets(), 1u);
    EXPECT_TRUE(owner_.reports.empty());
    // Still the caller's working connection.
    char byte = 'x';
    WSABUF piece{1, &byte};
    DWORD sent = 0;
    EXPECT_EQ(WSASend(info_.socket, &piece, 1, &sent, 0, nullptr, nullptr), 0);
    EXPECT_EQ(peer_.receive(1), "x");
  }
  EXPECT_EQ(closesocket(info_.socket), 0);
  info_.socket = INVALID_SOCKET;
  EXPECT_EQ(testctl::openSockets(), 0u);
}

// A peer that is no IP address still shows in the endpoint form, port 0.
TEST_F(AcceptedSocket, APeerOfAnotherFamilyIsShownAsUnknownWithPortZero) {
  info_.peerAddress = SOCKADDR_STORAGE{};
  info_.peerAddress.ss_family = AF_UNIX;
  int status = -1;
  TestTcpTransport transport(&status, info_, &owner_);
  ASSERT_EQ(status, 0);
  info_.socket = INVALID_SOCKET;  // the transport's now
  std::string text = transport.getAddressText();
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(Local Addr: \[127\.0\.0\.1\]:[1-9][0-9]*, Remote Addr: \[unknown\]:0)")))
      << text;
  EXPECT_EQ(transport.getRemoteAddressLength(), 0);
  EXPECT_EQ(transport.terminateConnection(), 0);
}
