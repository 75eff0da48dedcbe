// Windows Sockets: the layouts, start and cleanup, the address texts of
// inet_addr and WSAStringToAddressW, numeric getaddrinfo and closing.
// Only numeric texts are resolved here: no test may reach a name server.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "Conformance.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>

namespace {

// Each test holds Winsock started for its length.
class WinsockConformance : public testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
  }
  void TearDown() override { EXPECT_EQ(WSACleanup(), 0); }
};

std::array<unsigned char, 4> bytesOf(unsigned long value) {
  std::array<unsigned char, 4> out;
  u_long narrow = static_cast<u_long>(value);
  std::memcpy(out.data(), &narrow, 4);
  return out;
}

}  // namespace

TEST(WinsockLayout, StructuresHaveTheWindowsSizes) {
  EXPECT_EQ(sizeof(u_long), 4u);
  EXPECT_EQ(sizeof(SOCKADDR_IN), 16u);
  EXPECT_EQ(sizeof(SOCKADDR_IN6), 28u);
  EXPECT_EQ(sizeof(SOCKADDR_STORAGE), 128u);
  EXPECT_EQ(offsetof(SOCKADDR_IN, sin_port), 2u);
  EXPECT_EQ(offsetof(SOCKADDR_IN6, sin6_port), 2u);
  EXPECT_EQ(offsetof(SOCKADDR_IN6, sin6_addr), 8u);
  EXPECT_EQ(offsetof(SOCKADDR_IN6, sin6_scope_id), 24u);
  EXPECT_EQ(AF_INET6, 23);
}

TEST(WinsockStartup, CleanupWithoutAStartFails) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

// Each part decimal, octal after a leading 0 or hex after 0x; the last part
// fills the bytes the others leave; anything after the address is refused.
TEST_F(WinsockConformance, InetAddrReadsTheDottedForms) {
  using Bytes = std::array<unsigned char, 4>;
  const Bytes kNone = {0xFF, 0xFF, 0xFF, 0xFF};
  const struct {
    const char* text;
    Bytes bytes;
  } cases[] = {
      {"10.1.2.3", {10, 1, 2, 3}},
      {"010.1.2.3", {8, 1, 2, 3}},
      {"0x0A.1.2.3", {10, 1, 2, 3}},
      {"10.1.2", {10, 1, 0, 2}},
      {"10.65538", {10, 1, 0, 2}},
      {"167838211", {10, 1, 2, 3}},
      {"255.255.255.255", {255, 255, 255, 255}},
      {"10.1.2.3:8080", kNone},
      {"1.2.3.4abc", kNone},
      {"1.+2.3.4", kNone},
      {"1. 2.3.4", kNone},
      {"10.1.2.256", kNone},
      {"08.1.2.3", kNone},
      {"1.2.3.", kNone},
      {"", kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(bytesOf(inet_addr(c.text)), c.bytes) << '"' << c.text << '"';
}

TEST_F(WinsockConformance, StringToAddressTakesIPv6FormsAndScope) {
  using Bytes = std::array<unsigned char, 16>;
  const struct {
    const wchar_t* text;
    Bytes bytes;
    u_long scope;
  } cases[] = {
      {L"fe80::1", {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0},
      {L"fe80::1%5", {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 5},
      {L"1:2:3:4:5:6:7:8", {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8}, 0},
      {L"::", {}, 0},
      {L"::ffff:1.2.3.4", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 1, 2, 3, 4}, 0},
  };
  for (const auto& c : cases) {
    SOCKADDR_IN6 address;
    std::memset(&address, 0xAB, sizeof address);
    INT length = sizeof address;
    std::wstring text = c.text;
    ASSERT_EQ(WSAStringToAddressW(&text[0], AF_INET6, nullptr, reinterpret_cast<LPSOCKADDR>(&address), &length), 0)
        << WSAGetLastError();
    EXPECT_EQ(address.sin6_family, AF_INET6);
    EXPECT_EQ(address.sin6_port, 0);
    Bytes bytes;
    std::memcpy(bytes.data(), &address.sin6_addr, 16);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(address.sin6_scope_id, c.scope);
  }
}

TEST_F(WinsockConformance, StringToAddressRefusesBadTextAndShortLength) {
  SOCKADDR_IN6 address;
  for (const wchar_t* bad : {L"fe80::zz", L"1::2::3", L"1:2:3:4:5:6:7", L""}) {
    INT length = sizeof address;
    std::wstring text = bad;
    EXPECT_EQ(WSAStringToAddressW(&text[0], AF_INET6, nullptr, reinterpret_cast<LPSOCKADDR>(&address), &length),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  }
  INT shortLength = sizeof address - 1;
  std::wstring text = L"fe80::1";
  EXPECT_EQ(WSAStringToAddressW(&text[0], AF_INET6, nullptr, reinterpret_cast<LPSOCKADDR>(&address), &shortLength),
            SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

TEST_F(WinsockConformance, GetaddrinfoGivesNumericAddressesInWindowsLayout) {
  ADDRINFOA hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;

  PADDRINFOA list = nullptr;
  ASSERT_EQ(getaddrinfo("127.0.0.1", nullptr, &hints, &list), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->ai_family, AF_INET);
  EXPECT_EQ(list->ai_addrlen, sizeof(SOCKADDR_IN));
  SOCKADDR_IN in;
  std::memcpy(&in, list->ai_addr, sizeof in);
  EXPECT_EQ(in.sin_family, AF_INET);
  EXPECT_EQ(in.sin_port, 0);
  EXPECT_EQ(bytesOf(in.sin_addr.s_addr), (std::array<unsigned char, 4>{127, 0, 0, 1}));
  freeaddrinfo(list);

  list = nullptr;
  ASSERT_EQ(getaddrinfo("::1", nullptr, &hints, &list), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->ai_family, AF_INET6);
  EXPECT_EQ(list->ai_addrlen, sizeof(SOCKADDR_IN6));
  EXPECT_EQ(reinterpret_cast<SOCKADDR_IN6*>(list->ai_addr)->sin6_family, AF_INET6);
  freeaddrinfo(list);

  // A name with AI_NUMERICHOST fails without a lookup.
  hints.ai_flags = AI_NUMERICHOST;
  list = nullptr;
  EXPECT_EQ(getaddrinfo("agent.invalid", nullptr, &hints, &list), WSAHOST_NOT_FOUND);
  EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
}

TEST_F(WinsockConformance, ClosingTwiceGivesNotASocket) {
  for (int family : {AF_INET, AF_INET6}) {
    SOCKET socket = WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    ASSERT_NE(socket, INVALID_SOCKET) << family << ": " << WSAGetLastError();
    EXPECT_EQ(closesocket(socket), 0);
    EXPECT_EQ(closesocket(socket), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  }
}
