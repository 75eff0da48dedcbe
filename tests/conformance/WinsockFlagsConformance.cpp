// Windows Sockets: the flags a call reads and the pointers it needs. The
// receive flags are in/out and read before the receive (MSG_PEEK leaves the
// data queued), the send flags are acted on (MSG_OOB takes its byte out of
// the stream), the documented null pointers are refused with WSAEFAULT, and
// a cancelled operation may end after CancelIoEx has returned.
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include "Conformance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

SOCKADDR_IN loopback(u_short port) {
  SOCKADDR_IN address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// A connected pair on loopback; the client's plain calls do not block.
class WinsockFlags : public testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    SOCKET listener = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    ASSERT_NE(listener, INVALID_SOCKET);
    SOCKADDR_IN address = loopback(0);
    ASSERT_EQ(bind(listener, reinterpret_cast<SOCKADDR*>(&address), sizeof address), 0);
    int length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<SOCKADDR*>(&address), &length), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    client_ = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    ASSERT_EQ(WSAConnect(client_, reinterpret_cast<SOCKADDR*>(&address), sizeof address, nullptr, nullptr, nullptr,
                         nullptr),
              0);
    server_ = WSAAccept(listener, nullptr, nullptr, nullptr, 0);
    closesocket(listener);
    ASSERT_NE(server_, INVALID_SOCKET);
    // Non-blocking: a plain receive that should have been refused cannot hang the test.
    ASSERT_EQ(WSAEventSelect(client_, nullptr, 0), 0);
    event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    overlapped_.hEvent = event_;
    readEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  void TearDown() override {
    for (SOCKET s : {client_, server_})
      if (s != INVALID_SOCKET) closesocket(s);
    CloseHandle(event_);
    CloseHandle(readEvent_);
    WSACleanup();
  }

  int send(SOCKET s, const std::string& text, DWORD flags = 0) {
    WSABUF piece{static_cast<ULONG>(text.size()), const_cast<char*>(text.data())};
    DWORD sent = 0;
    return WSASend(s, &piece, 1, &sent, flags, nullptr, nullptr) == 0 ? static_cast<int>(sent) : -1;
  }
  // Receives until `bytes` have come or nothing more comes within 5 s.
  std::string receive(size_t bytes) {
    std::string out;
    while (out.size() < bytes) {
      WSABUF piece{static_cast<ULONG>(std::min(sizeof received_, bytes - out.size())), received_};
      DWORD flags = 0, got = 0, resultFlags = 0;
      reading_ = OVERLAPPED{};
      reading_.hEvent = readEvent_;
      ResetEvent(readEvent_);
      if (WSARecv(client_, &piece, 1, nullptr, &flags, &reading_, nullptr) != 0 && WSAGetLastError() != WSA_IO_PENDING)
        break;
      if (WaitForSingleObject(readEvent_, 5000) != WAIT_OBJECT_0) {
        CancelIoEx(reinterpret_cast<HANDLE>(client_), &reading_);
        break;
      }
      if (!WSAGetOverlappedResult(client_, &reading_, &got, FALSE, &resultFlags) || got == 0) break;
      out.append(received_, got);
    }
    return out;
  }

  SOCKET client_ = INVALID_SOCKET;
  SOCKET server_ = INVALID_SOCKET;
  HANDLE event_ = nullptr;
  OVERLAPPED overlapped_{};
  // receive's own read, which may outlive a failed call of it.
  HANDLE readEvent_ = nullptr;
  OVERLAPPED reading_{};
  char received_[64];
};

}  // namespace

// The flags are read, not overwritten before the receive: a peek, plain or
// overlapped, leaves the bytes for the receive after it.
TEST_F(WinsockFlags, ReceiveReadsItsFlagsAndAPeekLeavesTheData) {
  ASSERT_EQ(send(server_, "peek"), 4);
  Sleep(50);
  char buffer[8] = {};
  WSABUF piece{sizeof buffer, buffer};
  DWORD got = 0, flags = MSG_PEEK;
  ASSERT_EQ(WSARecv(client_, &piece, 1, &got, &flags, nullptr, nullptr), 0) << WSAGetLastError();
  EXPECT_EQ(std::string(buffer, got), "peek");

  std::memset(buffer, 0, sizeof buffer);
  flags = MSG_PEEK;
  int posted = WSARecv(client_, &piece, 1, nullptr, &flags, &overlapped_, nullptr);
  ASSERT_TRUE(posted == 0 || WSAGetLastError() == WSA_IO_PENDING) << WSAGetLastError();
  DWORD transferred = 0, resultFlags = 0;
  bool ended = WaitForSingleObject(event_, 5000) == WAIT_OBJECT_0;
  if (!ended) CancelIoEx(reinterpret_cast<HANDLE>(client_), &overlapped_);
  EXPECT_EQ(WSAGetOverlappedResult(client_, &overlapped_, &transferred, TRUE, &resultFlags), ended ? TRUE : FALSE);
  ASSERT_TRUE(ended) << "the peek found nothing to read";
  EXPECT_EQ(std::string(buffer, transferred), "peek");

  EXPECT_EQ(receive(4), "peek");
}

// lpFlags is in/out and may not be null; lpNumberOfBytesRecvd may be null
// only with an OVERLAPPED. Nothing is received by a refused call.
TEST_F(WinsockFlags, ReceiveRefusesTheMissingPointers) {
  ASSERT_EQ(send(server_, "kept"), 4);
  Sleep(50);
  char buffer[8];
  WSABUF piece{sizeof buffer, buffer};
  DWORD got = 0;
  EXPECT_EQ(WSARecv(client_, &piece, 1, &got, nullptr, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  EXPECT_EQ(WSARecv(client_, &piece, 1, &got, nullptr, &overlapped_, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  SOCKADDR_STORAGE from;
  INT fromLength = sizeof from;
  EXPECT_EQ(WSARecvFrom(client_, &piece, 1, &got, nullptr, reinterpret_cast<SOCKADDR*>(&from), &fromLength, nullptr,
                        nullptr),
            SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  // Wine 8 receives into a plain call without a byte count; Windows
  // documents it as refused, and the stand-in refuses it.
  if (!conformance::runsUnderWine()) {
    DWORD flags = 0;
    EXPECT_EQ(WSARecv(client_, &piece, 1, nullptr, &flags, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  }
  EXPECT_EQ(receive(4), "kept");
}

// MSG_OOB sends the last byte as urgent data, which a plain receive never
// returns: the stream loses it. A datagram has no urgent data.
TEST_F(WinsockFlags, UrgentSendTakesItsLastByteOutOfTheStream) {
  ASSERT_EQ(send(server_, "abc", MSG_OOB), 3);
  ASSERT_EQ(send(server_, "def"), 3);
  EXPECT_EQ(receive(5), "abdef");

  SOCKET datagram = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  ASSERT_NE(datagram, INVALID_SOCKET);
  SOCKADDR_IN self = loopback(0);
  ASSERT_EQ(bind(datagram, reinterpret_cast<SOCKADDR*>(&self), sizeof self), 0);
  int length = sizeof self;
  ASSERT_EQ(getsockname(datagram, reinterpret_cast<SOCKADDR*>(&self), &length), 0);
  char byte = 'u';
  WSABUF piece{1, &byte};
  DWORD sent = 0;
  EXPECT_EQ(WSASendTo(datagram, &piece, 1, &sent, MSG_OOB, reinterpret_cast<SOCKADDR*>(&self), sizeof self, nullptr,
                      nullptr),
            SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEOPNOTSUPP);
  closesocket(datagram);
}

// The result's flags may not be null, as the byte count may not.
TEST_F(WinsockFlags, OverlappedResultRefusesTheMissingPointers) {
  ASSERT_EQ(send(server_, "done"), 4);
  char buffer[8];
  WSABUF piece{sizeof buffer, buffer};
  DWORD flags = 0;
  int posted = WSARecv(client_, &piece, 1, nullptr, &flags, &overlapped_, nullptr);
  ASSERT_TRUE(posted == 0 || WSAGetLastError() == WSA_IO_PENDING);
  ASSERT_EQ(WaitForSingleObject(event_, 5000), WAIT_OBJECT_0);
  DWORD transferred = 0, resultFlags = 0;
  // Wine 8 accepts both nulls; Windows documents them as not NULL, and the
  // stand-in refuses them.
  if (!conformance::runsUnderWine()) {
    EXPECT_FALSE(WSAGetOverlappedResult(client_, &overlapped_, &transferred, FALSE, nullptr));
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_FALSE(WSAGetOverlappedResult(client_, &overlapped_, nullptr, FALSE, &resultFlags));
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  }
  EXPECT_TRUE(WSAGetOverlappedResult(client_, &overlapped_, &transferred, FALSE, &resultFlags));
  EXPECT_EQ(transferred, 4u);
}

// The system owns a cancelled operation's OVERLAPPED and buffer until it
// ends, which may be after CancelIoEx has returned: it is over once a wait
// has seen it end.
TEST_F(WinsockFlags, ACancelledReceiveEndsWhenAWaitSeesIt) {
  char buffer[8];
  WSABUF piece{sizeof buffer, buffer};
  DWORD flags = 0;
  ASSERT_EQ(WSARecv(client_, &piece, 1, nullptr, &flags, &overlapped_, nullptr), SOCKET_ERROR);
  ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);
  ASSERT_TRUE(CancelIoEx(reinterpret_cast<HANDLE>(client_), &overlapped_));
  DWORD transferred = 0, resultFlags = 0;
  // Wine 8 ends the cancelled receive inside CancelIoEx (Internal is already
  // STATUS_CANCELLED), as Windows may; the documented contract lets it end
  // later, and the stand-in takes the later end, so that not waiting shows.
  if (!conformance::runsUnderWine()) {
    EXPECT_EQ(overlapped_.Internal, static_cast<ULONG_PTR>(STATUS_PENDING));
    EXPECT_FALSE(WSAGetOverlappedResult(client_, &overlapped_, &transferred, FALSE, &resultFlags));
    EXPECT_EQ(WSAGetLastError(), WSA_IO_INCOMPLETE);
  }
  EXPECT_FALSE(WSAGetOverlappedResult(client_, &overlapped_, &transferred, TRUE, &resultFlags));
  EXPECT_EQ(WSAGetLastError(), WSA_OPERATION_ABORTED);
  EXPECT_EQ(WaitForSingleObject(event_, 0), WAIT_OBJECT_0);
}

// Names and options: the lengths Windows needs are read in, and a short one
// or a missing value is a fault.
TEST_F(WinsockFlags, AddressLengthsAndOptionValuesAreChecked) {
  SOCKADDR_IN name;
  int length = sizeof name - 1;
  EXPECT_EQ(getsockname(client_, reinterpret_cast<SOCKADDR*>(&name), &length), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  length = sizeof name;
  EXPECT_EQ(getsockname(client_, reinterpret_cast<SOCKADDR*>(&name), &length), 0);
  EXPECT_EQ(length, static_cast<int>(sizeof name));

  EXPECT_EQ(setsockopt(client_, SOL_SOCKET, SO_SNDBUF, nullptr, sizeof(int)), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  int bytes = 65536;
  EXPECT_EQ(setsockopt(client_, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes), 2), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  EXPECT_EQ(setsockopt(client_, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes), 0);
}

// getaddrinfo's hints carry no result fields: one that is set fails the
// call. Wine 8 ignores them; the stand-in follows the documentation.
TEST_F(WinsockFlags, ResolverHintsWithResultFieldsAreRefused) {
  if (conformance::runsUnderWine()) GTEST_SKIP() << "Wine 8 ignores result fields in the hints";
  ADDRINFOA hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_addrlen = sizeof(SOCKADDR_IN);
  PADDRINFOA list = nullptr;
  EXPECT_EQ(getaddrinfo("127.0.0.1", nullptr, &hints, &list), WSANO_RECOVERY);
  EXPECT_EQ(list, nullptr);
}
