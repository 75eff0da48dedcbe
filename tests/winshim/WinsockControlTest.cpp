// What tests control in the simulated Winsock and qwave.dll, and the
// Windows behaviours no conformance run can reach (no name server, no
// machine without IPv6).
#include <winsock2.h>
#include <ws2tcpip.h>
#include <qos2.h>

#include "testctl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string firstAddress(const ADDRINFOA* entry) {
  char text[64];
  const auto* bytes = reinterpret_cast<const unsigned char*>(entry->ai_addr);
  if (entry->ai_family == AF_INET)
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[4], bytes[5], bytes[6], bytes[7]);
  else
    std::snprintf(text, sizeof text, "v6 %02X%02X..%02X", bytes[8], bytes[9], bytes[23]);
  return text;
}

void start() {
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
}

}  // namespace

TEST(WinsockControl, SocketCallsNeedAStart) {
  EXPECT_EQ(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(closesocket(0x104), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  PADDRINFOA list = nullptr;
  EXPECT_EQ(getaddrinfo("127.0.0.1", nullptr, nullptr, &list), WSANOTINITIALISED);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST(WinsockControl, GrantedVersionIsTheLowerOfAskedAndHighest) {
  testctl::setWinsockVersion(MAKEWORD(1, 1));
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
  EXPECT_EQ(data.wHighVersion, MAKEWORD(1, 1));
  EXPECT_EQ(testctl::winsockStarts(), 1);
  testctl::armFault("WSAStartup", 1, WSASYSNOTREADY);
  EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), WSASYSNOTREADY);
  EXPECT_EQ(testctl::winsockStarts(), 1);
  EXPECT_EQ(testctl::callCount("WSAStartup"), 2u);
}

TEST(WinsockControl, SocketNumbersAreNeverReusedAndACloseTouchesOnlyItsOwn) {
  start();
  std::set<SOCKET> seen;
  SOCKET keep = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  for (int i = 0; i < 5; ++i) {
    SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_TRUE(seen.insert(s).second) << "number " << s << " given twice";
    EXPECT_EQ(closesocket(s), 0);
    EXPECT_EQ(closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  }
  EXPECT_EQ(seen.count(keep), 0u);
  EXPECT_EQ(testctl::openSockets(), 1u) << "the other socket stays open";
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(testctl::openSockets(), 0u) << "the last cleanup closes what is left";
}

TEST(WinsockControl, NoIpv6SwitchRefusesOnlyIpv6Sockets) {
  start();
  testctl::setIpv6Available(false);
  EXPECT_EQ(WSASocketW(AF_INET6, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
  SOCKET v4 = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  EXPECT_NE(v4, INVALID_SOCKET);
  EXPECT_EQ(closesocket(v4), 0);
  WSACleanup();
}

TEST(WinsockControl, SeededNamesResolveInOrderAndUnknownOnesFail) {
  start();
  testctl::seedHostName("agent.test", {"10.0.0.7", "::1", "10.0.0.8"});
  PADDRINFOA list = nullptr;
  ASSERT_EQ(getaddrinfo("AGENT.test", "80", nullptr, &list), 0);
  std::vector<std::string> found;
  for (const ADDRINFOA* e = list; e; e = e->ai_next) found.push_back(firstAddress(e));
  EXPECT_EQ(found, (std::vector<std::string>{"10.0.0.7", "v6 0000..01", "10.0.0.8"}));
  EXPECT_EQ(reinterpret_cast<SOCKADDR_IN*>(list->ai_addr)->sin_port, htons(80));
  EXPECT_EQ(testctl::liveAddrInfoLists(), 1u);
  freeaddrinfo(list);
  EXPECT_EQ(testctl::liveAddrInfoLists(), 0u);

  ADDRINFOA hints{};
  hints.ai_family = AF_INET6;
  ASSERT_EQ(getaddrinfo("agent.test", nullptr, &hints, &list), 0);
  EXPECT_EQ(list->ai_family, AF_INET6);
  EXPECT_EQ(list->ai_next, nullptr) << "the family of the hints filters";
  freeaddrinfo(list);

  SetLastError(0);
  EXPECT_EQ(getaddrinfo("unknown.test", nullptr, nullptr, &list), WSAHOST_NOT_FOUND);
  EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
  EXPECT_EQ(list, nullptr);

  testctl::seedHostName("empty.test", {});
  EXPECT_EQ(getaddrinfo("empty.test", nullptr, nullptr, &list), 0);
  EXPECT_EQ(list, nullptr);
  EXPECT_THROW(testctl::seedHostName("bad.test", {"agent.test"}), std::invalid_argument);
  WSACleanup();
}

TEST(QwaveControl, ModuleExportsTheFiveCallsAndLogsThemWithFreeLibrary) {
  start();
  HMODULE qwave = LoadLibraryW(L"QWAVE.DLL");
  ASSERT_NE(qwave, nullptr);
  EXPECT_EQ(LoadLibraryW(L"qwave.dll"), qwave) << "a module loaded as code is mapped once";
  for (const char* name : {"QOSCreateHandle", "QOSCloseHandle", "QOSAddSocketToFlow", "QOSRemoveSocketFromFlow",
                           "QOSSetFlow"})
    EXPECT_NE(GetProcAddress(qwave, name), nullptr) << name;
  EXPECT_EQ(GetProcAddress(qwave, "QOSQueryFlow"), nullptr);

  auto create = reinterpret_cast<decltype(&QOSCreateHandle)>(
      reinterpret_cast<void*>(GetProcAddress(qwave, "QOSCreateHandle")));
  auto setFlow = reinterpret_cast<decltype(&QOSSetFlow)>(reinterpret_cast<void*>(GetProcAddress(qwave, "QOSSetFlow")));
  QOS_VERSION wrong = {2, 0};
  HANDLE handle = nullptr;
  EXPECT_FALSE(create(&wrong, &handle));
  QOS_VERSION version = {1, 0};
  ASSERT_TRUE(create(&version, &handle));
  DWORD dscp = 46;
  EXPECT_FALSE(setFlow(handle, 99, QOSSetOutgoingDSCPValue, sizeof dscp, &dscp, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));

  EXPECT_TRUE(FreeLibrary(qwave));
  EXPECT_TRUE(FreeLibrary(qwave));
  EXPECT_EQ(testctl::loadedModules(), 0u);
  std::vector<testctl::QosCall> calls = testctl::qosCalls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[2].function, "QOSSetFlow");
  EXPECT_EQ(calls[2].flowId, 99u);
  EXPECT_EQ(calls[2].value, 46u);
  EXPECT_EQ(calls[4].function, "FreeLibrary");
  EXPECT_EQ(calls[4].handle, qwave);
  WSACleanup();
}

// A socket joins a flow without a destination once its connect is done (the
// refusal before that is in the table of unmodelled arguments).
TEST(QwaveControl, AConnectedSocketJoinsAFlowWithoutADestination) {
  start();
  HMODULE qwave = LoadLibraryW(L"qwave.dll");
  auto create = reinterpret_cast<decltype(&QOSCreateHandle)>(
      reinterpret_cast<void*>(GetProcAddress(qwave, "QOSCreateHandle")));
  auto add = reinterpret_cast<decltype(&QOSAddSocketToFlow)>(
      reinterpret_cast<void*>(GetProcAddress(qwave, "QOSAddSocketToFlow")));
  QOS_VERSION version = {1, 0};
  HANDLE handle = nullptr;
  ASSERT_TRUE(create(&version, &handle));
  SOCKET datagram = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  SOCKADDR_IN peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  peer.sin_port = htons(9);
  ASSERT_EQ(WSAConnect(datagram, reinterpret_cast<SOCKADDR*>(&peer), sizeof peer, nullptr, nullptr, nullptr, nullptr),
            0);
  QOS_FLOWID flow = 0;
  EXPECT_TRUE(add(handle, datagram, nullptr, QOSTrafficTypeBestEffort, QOS_NON_ADAPTIVE_FLOW, &flow));
  EXPECT_NE(flow, 0u);
  closesocket(datagram);
  FreeLibrary(qwave);
  WSACleanup();
}

// A connect armed to get no answer: a non-blocking one never reports
// FD_CONNECT, a blocking one fails as Windows gives up on it, 21 s later.
TEST(WinsockControl, AStalledConnectGetsNoAnswer) {
  start();
  testctl::freezeClock(1700000000000LL);
  SOCKET listener = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  SOCKADDR_IN address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<SOCKADDR*>(&address), sizeof address), 0);
  int length = sizeof address;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<SOCKADDR*>(&address), &length), 0);
  ASSERT_EQ(listen(listener, 4), 0);

  SOCKET blocking = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  testctl::armConnectStall(1);
  DWORD start = GetTickCount();
  EXPECT_EQ(WSAConnect(blocking, reinterpret_cast<SOCKADDR*>(&address), sizeof address, nullptr, nullptr, nullptr,
                       nullptr),
            SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
  EXPECT_EQ(GetTickCount() - start, 21000u);

  SOCKET selected = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_EQ(WSAEventSelect(selected, event, FD_CONNECT), 0);
  testctl::armConnectStall(1);
  EXPECT_EQ(WSAConnect(selected, reinterpret_cast<SOCKADDR*>(&address), sizeof address, nullptr, nullptr, nullptr,
                       nullptr),
            SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  EXPECT_EQ(WaitForSingleObject(event, 60000), static_cast<DWORD>(WAIT_TIMEOUT));
  WSANETWORKEVENTS events{};
  ASSERT_EQ(WSAEnumNetworkEvents(selected, event, &events), 0);
  EXPECT_EQ(events.lNetworkEvents, 0);
  CloseHandle(event);
  WSACleanup();
}
