// Flags, options and arguments of the Winsock, qwave and cancel calls that
// the stand-in does not model end the test at once, naming the call and the
// value, instead of passing silently as if Windows had ignored them.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <qos2.h>

#include "testctl.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Two connected TCP sockets, one UDP socket, a qwave handle with a flow.
struct Sockets {
  SOCKET listener = INVALID_SOCKET;
  SOCKET client = INVALID_SOCKET;
  SOCKET server = INVALID_SOCKET;
  SOCKET datagram = INVALID_SOCKET;
  SOCKADDR_IN address{};
  HANDLE qos = nullptr;
  QOS_FLOWID flow = 0;
};

template <typename Function>
Function qwave(const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(LoadLibraryW(L"qwave.dll"), name)));
}

Sockets open() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  Sockets s;
  s.listener = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  s.address.sin_family = AF_INET;
  s.address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s.listener, reinterpret_cast<SOCKADDR*>(&s.address), sizeof s.address);
  int length = sizeof s.address;
  getsockname(s.listener, reinterpret_cast<SOCKADDR*>(&s.address), &length);
  listen(s.listener, 4);
  s.client = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  WSAConnect(s.client, reinterpret_cast<SOCKADDR*>(&s.address), sizeof s.address, nullptr, nullptr, nullptr, nullptr);
  s.server = WSAAccept(s.listener, nullptr, nullptr, nullptr, 0);
  // A byte to receive and a connection to accept, so that a call the
  // stand-in lets through returns instead of blocking.
  char ready = 'r';
  WSABUF piece{1, &ready};
  DWORD sent = 0;
  WSASend(s.server, &piece, 1, &sent, 0, nullptr, nullptr);
  SOCKET queued = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  WSAConnect(queued, reinterpret_cast<SOCKADDR*>(&s.address), sizeof s.address, nullptr, nullptr, nullptr, nullptr);
  s.datagram = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  QOS_VERSION version = {1, 0};
  qwave<decltype(&QOSCreateHandle)>("QOSCreateHandle")(&version, &s.qos);
  qwave<decltype(&QOSAddSocketToFlow)>("QOSAddSocketToFlow")(s.qos, s.datagram, reinterpret_cast<SOCKADDR*>(&s.address),
                                                              QOSTrafficTypeBestEffort, 0, &s.flow);
  return s;
}

struct Row {
  const char* label;
  std::function<void(Sockets&)> call;
  const char* message;  // what the stand-in prints before it aborts
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.label; }

class WinsockUnmodelled : public testing::TestWithParam<Row> {};

char byte = 'x';
WSABUF piece{1, &byte};
DWORD count = 0;

}  // namespace

TEST_P(WinsockUnmodelled, EndsTheTestNamingTheCallAndTheValue) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Row& row = GetParam();
  EXPECT_DEATH(
      {
        Sockets s = open();
        row.call(s);
      },
      row.message);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, WinsockUnmodelled,
    testing::Values(
        Row{"WSASocketWFlag",
            [](Sockets&) { WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_REGISTERED_IO); },
            "winshim: WSASocketW: dwFlags 0x100 is not modelled"},
        Row{"WSASocketWFamily", [](Sockets&) { WSASocketW(AF_UNIX, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED); },
            "winshim: WSASocketW: af 0x1 is not modelled"},
        Row{"WSASocketWType", [](Sockets&) { WSASocketW(AF_INET, SOCK_RAW, 0, nullptr, 0, WSA_FLAG_OVERLAPPED); },
            "winshim: WSASocketW: type 0x3 is not modelled"},
        Row{"WSASocketWProtocol",
            [](Sockets&) { WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED); },
            "winshim: WSASocketW: protocol 0x11 is not modelled"},
        Row{"WSASocketWGroup",
            [](Sockets&) { WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 1, WSA_FLAG_OVERLAPPED); },
            "winshim: WSASocketW: g 0x1 is not modelled"},
        Row{"WSARecvFlag",
            [](Sockets& s) {
              DWORD flags = MSG_WAITALL;
              WSARecv(s.client, &piece, 1, &count, &flags, nullptr, nullptr);
            },
            "winshim: WSARecv: lpFlags 0x8 is not modelled"},
        Row{"WSARecvFromFlag",
            [](Sockets& s) {
              DWORD flags = MSG_OOB;
              WSARecvFrom(s.client, &piece, 1, &count, &flags, nullptr, nullptr, nullptr, nullptr);
            },
            "winshim: WSARecvFrom: lpFlags 0x1 is not modelled"},
        Row{"WSARecvBuffers",
            [](Sockets& s) {
              WSABUF two[2] = {piece, piece};
              DWORD flags = 0;
              WSARecv(s.client, two, 2, &count, &flags, nullptr, nullptr);
            },
            "winshim: WSARecv: dwBufferCount 0x2 is not modelled"},
        Row{"WSASendFlag", [](Sockets& s) { WSASend(s.client, &piece, 1, &count, MSG_DONTROUTE, nullptr, nullptr); },
            "winshim: WSASend: dwFlags 0x4 is not modelled"},
        Row{"WSASendToFlag",
            [](Sockets& s) {
              WSASendTo(s.datagram, &piece, 1, &count, MSG_PUSH_IMMEDIATE, reinterpret_cast<SOCKADDR*>(&s.address),
                        sizeof s.address, nullptr, nullptr);
            },
            "winshim: WSASendTo: dwFlags 0x20 is not modelled"},
        Row{"WSASendRoutine",
            [](Sockets& s) {
              OVERLAPPED overlapped{};
              WSASend(s.client, &piece, 1, nullptr, 0, &overlapped,
                      [](DWORD, DWORD, LPWSAOVERLAPPED, DWORD) {});
            },
            "winshim: WSASend: lpCompletionRoutine 0x"},
        Row{"WSAEventSelectMask",
            [](Sockets& s) { WSAEventSelect(s.client, CreateEventW(nullptr, TRUE, FALSE, nullptr), FD_READ | FD_CONNECT); },
            "winshim: WSAEventSelect: lNetworkEvents 0x1 is not modelled"},
        Row{"SetsockoptOption",
            [](Sockets& s) {
              int on = 1;
              setsockopt(s.client, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
            },
            "winshim: setsockopt: SOL_SOCKET optname 0x8 is not modelled"},
        Row{"SetsockoptExclusiveAddressUseOff",
            [](Sockets& s) {
              int off = 0;
              setsockopt(s.listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&off), sizeof off);
            },
            "winshim: setsockopt: SO_EXCLUSIVEADDRUSE optval 0x0 is not modelled"},
        Row{"SetsockoptConditionalAccept",
            [](Sockets& s) {
              int on = 1;
              setsockopt(s.listener, SOL_SOCKET, SO_CONDITIONAL_ACCEPT, reinterpret_cast<const char*>(&on), sizeof on);
            },
            "winshim: setsockopt: SOL_SOCKET optname 0x3002 is not modelled"},
        Row{"SetsockoptLevel",
            [](Sockets& s) {
              int on = 1;
              setsockopt(s.client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
            },
            "winshim: setsockopt: level 0x6 is not modelled"},
        Row{"ListenBacklogHint", [](Sockets& s) { listen(s.listener, SOMAXCONN_HINT(300)); },
            "winshim: listen: backlog 0xFFFFFFFFFFFFFED4 is not modelled"},
        Row{"WSAConnectCallerData",
            [](Sockets& s) {
              SOCKET other = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
              WSAConnect(other, reinterpret_cast<SOCKADDR*>(&s.address), sizeof s.address, &piece, nullptr, nullptr,
                         nullptr);
            },
            "winshim: WSAConnect: lpCallerData 0x"},
        Row{"WSAAcceptCondition",
            [](Sockets& s) {
              WSAAccept(s.listener, nullptr, nullptr,
                        [](LPWSABUF, LPWSABUF, LPQOS, LPQOS, LPWSABUF, LPWSABUF, GROUP*, DWORD_PTR) { return 0; }, 0);
            },
            "winshim: WSAAccept: lpfnCondition 0x"},
        Row{"GetaddrinfoFlag",
            [](Sockets&) {
              ADDRINFOA hints{};
              hints.ai_flags = AI_CANONNAME;
              PADDRINFOA list = nullptr;
              getaddrinfo("127.0.0.1", nullptr, &hints, &list);
            },
            "winshim: getaddrinfo: ai_flags 0x2 is not modelled"},
        Row{"GetaddrinfoSocketType",
            [](Sockets&) {
              ADDRINFOA hints{};
              hints.ai_socktype = SOCK_SEQPACKET;
              PADDRINFOA list = nullptr;
              getaddrinfo("127.0.0.1", nullptr, &hints, &list);
            },
            "winshim: getaddrinfo: ai_socktype 0x5 is not modelled"},
        Row{"StringToAddressFamily",
            [](Sockets&) {
              SOCKADDR_STORAGE address;
              INT length = sizeof address;
              wchar_t text[] = L"1.2.3.4";
              WSAStringToAddressW(text, AF_UNSPEC, nullptr, reinterpret_cast<LPSOCKADDR>(&address), &length);
            },
            "winshim: WSAStringToAddressW: AddressFamily 0x0 is not modelled"},
        Row{"QosAddSocketToFlowFlag",
            [](Sockets& s) {
              QOS_FLOWID flow = 0;
              qwave<decltype(&QOSAddSocketToFlow)>("QOSAddSocketToFlow")(
                  s.qos, s.datagram, reinterpret_cast<SOCKADDR*>(&s.address), QOSTrafficTypeBestEffort, 0x1, &flow);
            },
            "winshim: QOSAddSocketToFlow: Flags 0x1 is not modelled"},
        Row{"QosAddUnconnectedSocketWithoutDestination",
            [](Sockets& s) {
              QOS_FLOWID flow = 0;
              qwave<decltype(&QOSAddSocketToFlow)>("QOSAddSocketToFlow")(s.qos, s.datagram, nullptr,
                                                                          QOSTrafficTypeBestEffort,
                                                                          QOS_NON_ADAPTIVE_FLOW, &flow);
            },
            "winshim: QOSAddSocketToFlow: DestAddr of an unconnected socket 0x0 is not modelled"},
        Row{"QosSetFlowReserved",
            [](Sockets& s) {
              DWORD dscp = 46;
              qwave<decltype(&QOSSetFlow)>("QOSSetFlow")(s.qos, s.flow, QOSSetOutgoingDSCPValue, sizeof dscp, &dscp, 1,
                                                          nullptr);
            },
            "winshim: QOSSetFlow: Flags 0x1 is not modelled"},
        Row{"QosSetFlowOperation",
            [](Sockets& s) {
              QOS_TRAFFIC_TYPE type = QOSTrafficTypeVoice;
              qwave<decltype(&QOSSetFlow)>("QOSSetFlow")(s.qos, s.flow, QOSSetTrafficType, sizeof type, &type, 0,
                                                          nullptr);
            },
            "winshim: QOSSetFlow: Operation 0x0 is not modelled"},
        Row{"QosRemoveSocketFromFlowReserved",
            [](Sockets& s) {
              qwave<decltype(&QOSRemoveSocketFromFlow)>("QOSRemoveSocketFromFlow")(s.qos, s.datagram, s.flow, 2);
            },
            "winshim: QOSRemoveSocketFromFlow: Flags 0x2 is not modelled"}),
    [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.label); });
