// Windows Sockets overlapped I/O and event select on loopback, as the socket
// transports rely on them: immediate completions set the event, pending ones
// report 997 and 996, cancelled ones end with 995, a connect under event
// select always ends through FD_CONNECT, and any selection leaves the socket
// non-blocking.
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

SOCKADDR_IN loopback(u_short port) {
  SOCKADDR_IN address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

int sendText(SOCKET s, const char* text) {
  WSABUF piece{static_cast<ULONG>(std::strlen(text)), const_cast<char*>(text)};
  DWORD sent = 0;
  return WSASend(s, &piece, 1, &sent, 0, nullptr, nullptr) == 0 ? static_cast<int>(sent) : -1;
}

class WinsockOverlapped : public testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    listener_ = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    ASSERT_NE(listener_, INVALID_SOCKET);
    SOCKADDR_IN address = loopback(0);
    ASSERT_EQ(bind(listener_, reinterpret_cast<SOCKADDR*>(&address), sizeof address), 0);
    int length = sizeof address;
    ASSERT_EQ(getsockname(listener_, reinterpret_cast<SOCKADDR*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
    ASSERT_EQ(listen(listener_, 4), 0);
    event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    overlapped_.hEvent = event_;
  }
  void TearDown() override {
    for (SOCKET s : {client_, server_, listener_})
      if (s != INVALID_SOCKET) closesocket(s);
    CloseHandle(event_);
    WSACleanup();
  }
  void connectPair() {
    client_ = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    SOCKADDR_IN address = loopback(port_);
    ASSERT_EQ(WSAConnect(client_, reinterpret_cast<SOCKADDR*>(&address), sizeof address, nullptr, nullptr, nullptr,
                         nullptr),
              0);
    server_ = WSAAccept(listener_, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(server_, INVALID_SOCKET);
  }
  int post(char* buffer, ULONG length, DWORD* received) {
    WSABUF piece{length, buffer};
    DWORD flags = 0;
    return WSARecv(client_, &piece, 1, received, &flags, &overlapped_, nullptr);
  }

  SOCKET listener_ = INVALID_SOCKET;
  SOCKET client_ = INVALID_SOCKET;
  SOCKET server_ = INVALID_SOCKET;
  u_short port_ = 0;
  HANDLE event_ = nullptr;
  OVERLAPPED overlapped_{};
};

}  // namespace

TEST_F(WinsockOverlapped, ReceiveOfDataAlreadyThereCompletesAtOnceAndSetsTheEvent) {
  connectPair();
  ASSERT_EQ(sendText(server_, "hello"), 5);
  Sleep(50);  // the loopback delivery, before the post
  char buffer[16];
  DWORD received = 0;
  ASSERT_EQ(post(buffer, sizeof buffer, &received), 0);
  EXPECT_EQ(received, 5u);
  EXPECT_EQ(WaitForSingleObject(event_, 0), WAIT_OBJECT_0);
  DWORD transferred = 0, flags = 0;
  EXPECT_TRUE(WSAGetOverlappedResult(client_, &overlapped_, &transferred, FALSE, &flags));
  EXPECT_EQ(transferred, 5u);
}

TEST_F(WinsockOverlapped, ReceiveWithoutDataPendsThenCompletesThroughTheEvent) {
  connectPair();
  char buffer[16];
  DWORD received = 0;
  ASSERT_EQ(post(buffer, sizeof buffer, &received), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSA_IO_PENDING);
  EXPECT_EQ(overlapped_.Internal, static_cast<ULONG_PTR>(STATUS_PENDING));
  DWORD transferred = 0, flags = 0;
  EXPECT_FALSE(WSAGetOverlappedResult(client_, &overlapped_, &transferred, FALSE, &flags));
  EXPECT_EQ(WSAGetLastError(), WSA_IO_INCOMPLETE);
  ASSERT_EQ(sendText(server_, "abc"), 3);
  EXPECT_EQ(WaitForSingleObject(event_, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(WSAGetOverlappedResult(client_, &overlapped_, &transferred, FALSE, &flags));
  EXPECT_EQ(transferred, 3u);
  EXPECT_EQ(std::memcmp(buffer, "abc", 3), 0);
}

TEST_F(WinsockOverlapped, ReceiveAfterThePeerClosedCompletesAtOnceWithZeroBytes) {
  connectPair();
  closesocket(server_);
  server_ = INVALID_SOCKET;
  Sleep(50);
  char buffer[16];
  DWORD received = 99;
  ASSERT_EQ(post(buffer, sizeof buffer, &received), 0);
  EXPECT_EQ(received, 0u);
  EXPECT_EQ(WaitForSingleObject(event_, 0), WAIT_OBJECT_0);
}

TEST_F(WinsockOverlapped, CancelledReceiveEndsWithOperationAborted) {
  connectPair();
  char buffer[16];
  DWORD received = 0;
  ASSERT_EQ(post(buffer, sizeof buffer, &received), SOCKET_ERROR);
  ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);
  EXPECT_TRUE(CancelIo(reinterpret_cast<HANDLE>(client_)));
  DWORD transferred = 0, flags = 0;
  EXPECT_FALSE(WSAGetOverlappedResult(client_, &overlapped_, &transferred, TRUE, &flags));
  EXPECT_EQ(WSAGetLastError(), WSA_OPERATION_ABORTED);
}

// Cancelling one operation by its OVERLAPPED leaves the others of the socket
// alone; one that is not (or no longer) pending is not found.
TEST_F(WinsockOverlapped, CancelIoExEndsOnlyTheOperationItNames) {
  connectPair();
  char buffer[16];
  DWORD received = 0;
  ASSERT_EQ(post(buffer, sizeof buffer, &received), SOCKET_ERROR);
  ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);
  std::vector<char> big(1 << 23, 'w');
  WSABUF piece{static_cast<ULONG>(big.size()), big.data()};
  OVERLAPPED write{};
  write.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD sent = 0;
  ASSERT_EQ(WSASend(client_, &piece, 1, &sent, 0, &write, nullptr), SOCKET_ERROR);
  ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);

  OVERLAPPED unposted{};
  EXPECT_FALSE(CancelIoEx(reinterpret_cast<HANDLE>(client_), &unposted));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
  EXPECT_TRUE(CancelIoEx(reinterpret_cast<HANDLE>(client_), &overlapped_));
  DWORD transferred = 0, flags = 0;
  EXPECT_FALSE(WSAGetOverlappedResult(client_, &overlapped_, &transferred, TRUE, &flags));
  EXPECT_EQ(WSAGetLastError(), WSA_OPERATION_ABORTED);
  EXPECT_FALSE(CancelIoEx(reinterpret_cast<HANDLE>(client_), &overlapped_));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));

  // The write goes on, whole, as the peer reads.
  EXPECT_FALSE(WSAGetOverlappedResult(client_, &write, &transferred, FALSE, &flags));
  EXPECT_EQ(WSAGetLastError(), WSA_IO_INCOMPLETE);
  std::vector<char> into(1 << 16);
  size_t total = 0;
  while (total < big.size()) {
    WSABUF chunk{static_cast<ULONG>(into.size()), into.data()};
    DWORD got = 0, recvFlags = 0;
    ASSERT_EQ(WSARecv(server_, &chunk, 1, &got, &recvFlags, nullptr, nullptr), 0);
    ASSERT_GT(got, 0u);
    total += got;
  }
  EXPECT_TRUE(WSAGetOverlappedResult(client_, &write, &transferred, TRUE, &flags));
  EXPECT_EQ(transferred, big.size());
  CloseHandle(write.hEvent);
}

TEST_F(WinsockOverlapped, AClosedSocketIsNoSocket) {
  connectPair();
  ASSERT_EQ(closesocket(client_), 0);
  EXPECT_EQ(closesocket(client_), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  client_ = INVALID_SOCKET;
}

TEST_F(WinsockOverlapped, ConnectUnderEventSelectWouldBlockAndEndsThroughFdConnect) {
  struct Case {
    bool listening;
    int error;
  };
  for (Case c : {Case{true, 0}, Case{false, WSAECONNREFUSED}}) {
    SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    ResetEvent(event_);
    ASSERT_EQ(WSAEventSelect(s, event_, FD_CONNECT), 0);
    if (!c.listening) {
      closesocket(listener_);
      listener_ = INVALID_SOCKET;
    }
    SOCKADDR_IN address = loopback(port_);
    EXPECT_EQ(WSAConnect(s, reinterpret_cast<SOCKADDR*>(&address), sizeof address, nullptr, nullptr, nullptr, nullptr),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    EXPECT_EQ(WaitForSingleObject(event_, 5000), WAIT_OBJECT_0);
    WSANETWORKEVENTS events{};
    ASSERT_EQ(WSAEnumNetworkEvents(s, event_, &events), 0);
    EXPECT_TRUE(events.lNetworkEvents & FD_CONNECT);
    EXPECT_EQ(events.iErrorCode[FD_CONNECT_BIT], c.error);
    EXPECT_EQ(WaitForSingleObject(event_, 0), WAIT_TIMEOUT);
    closesocket(s);
  }
}

TEST_F(WinsockOverlapped, CancellingTheSelectionLeavesTheSocketNonBlocking) {
  connectPair();
  ASSERT_EQ(WSAEventSelect(client_, nullptr, 0), 0);
  char buffer[4];
  WSABUF piece{sizeof buffer, buffer};
  DWORD received = 0, flags = 0;
  EXPECT_EQ(WSARecv(client_, &piece, 1, &received, &flags, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
}

TEST_F(WinsockOverlapped, AcceptIsSignalledThroughFdAcceptAndRearmedByWsaAccept) {
  ASSERT_EQ(WSAEventSelect(listener_, event_, FD_ACCEPT), 0);
  for (int i = 0; i < 2; ++i) {
    SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    SOCKADDR_IN address = loopback(port_);
    ASSERT_EQ(WSAConnect(s, reinterpret_cast<SOCKADDR*>(&address), sizeof address, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(WaitForSingleObject(event_, 5000), WAIT_OBJECT_0) << i;
    ResetEvent(event_);
    SOCKADDR_STORAGE peer{};
    int length = sizeof peer;
    SOCKET accepted = WSAAccept(listener_, reinterpret_cast<SOCKADDR*>(&peer), &length, nullptr, 0);
    ASSERT_NE(accepted, INVALID_SOCKET);
    EXPECT_EQ(peer.ss_family, AF_INET);
    EXPECT_EQ(length, static_cast<int>(sizeof(SOCKADDR_IN)));
    closesocket(accepted);
    closesocket(s);
  }
}
