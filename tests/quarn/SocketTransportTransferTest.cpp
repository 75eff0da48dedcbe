// Reads, the write ring, blocking writes and termination of a connected TCP
// transport against a POSIX peer: partial transfers, peer close and reset,
// and the four places where the transport must not lose, repeat or
// misreport a request.
#include "SocketTransportFixture.h"

#include <gmock/gmock.h>

#include <future>

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

class SocketTransfer : public SocketTransportTest {
 protected:
  void SetUp() override {
    SocketTransportTest::SetUp();
    listener_ = ipcListener();
    transport_ = connected(listener_, peer_);
    newLines();
  }
  void TearDown() override {
    transport_.reset();
    SocketTransportTest::TearDown();
  }
  std::vector<int> statuses() {
    std::vector<int> out;
    for (const Report& r : owner_.reports) out.push_back(r.status);
    return out;
  }
  LoopbackPeer listener_;
  LoopbackPeer peer_;
  std::unique_ptr<TestTcpTransport> transport_;
};

}  // namespace

TEST_F(SocketTransfer, ReadOfDataAlreadyThereIsReportedOnlyThroughTheEvent) {
  peer_.send("hello");
  unsigned char buffer[5];
  int tag;
  ASSERT_EQ(transport_->readSocket(buffer, sizeof buffer, &tag), 0);
  EXPECT_TRUE(owner_.reports.empty());
  EXPECT_EQ(transport_->readSocket(buffer, sizeof buffer, &tag), SOCKETTRANSPORT_ERROR_MULTIPLE_READS);
  ASSERT_TRUE(pumpUntilReports(1));
  EXPECT_EQ(owner_.reports[0].status, 0);
  EXPECT_EQ(owner_.reports[0].bytes, 5u);
  EXPECT_EQ(owner_.reports[0].buffer, buffer);
  EXPECT_EQ(owner_.reports[0].userData, &tag);
  EXPECT_EQ(std::string(buffer, buffer + 5), "hello");
  for (int i = 0; i < 3; ++i) pumpOnce();
  EXPECT_EQ(owner_.reports.size(), 1u);
}

TEST_F(SocketTransfer, ReadArrivingInTwoPiecesIsOneReport) {
  unsigned char buffer[26];
  ASSERT_EQ(transport_->readSocket(buffer, sizeof buffer, nullptr), 0);
  peer_.send("abcdefghij");
  pumpUntil([&] { return transport_->readContext->done == 10; });
  EXPECT_TRUE(owner_.reports.empty());
  peer_.send("klmnopqrstuvwxyz");
  ASSERT_TRUE(pumpUntilReports(1));
  EXPECT_EQ(owner_.reports[0].bytes, 26u);
  EXPECT_EQ(std::string(buffer, buffer + 26), "abcdefghijklmnopqrstuvwxyz");
  EXPECT_GE(testctl::callCount("WSARecv"), 2u);
}

TEST_F(SocketTransfer, ReadCompleteOnAnyEndsAfterTheFirstPiece) {
  transport_->terminateConnection();
  transport_->readCompleteOnAny = true;
  ASSERT_EQ(connect(*transport_), 0);
  peer_ = listener_.accept();
  unsigned char buffer[26];
  ASSERT_EQ(transport_->readSocket(buffer, sizeof buffer, nullptr), 0);
  peer_.send("abcdefghij");
  ASSERT_TRUE(pumpUntilReports(1));
  EXPECT_EQ(owner_.reports[0].status, 0);
  EXPECT_EQ(owner_.reports[0].bytes, 10u);
}

TEST_F(SocketTransfer, PeerCloseMidReadReportsTheBytesSoFar) {
  unsigned char buffer[26];
  ASSERT_EQ(transport_->readSocket(buffer, sizeof buffer, nullptr), 0);
  peer_.send("abcdefghij");
  pumpUntil([&] { return transport_->readContext->done == 10; });
  peer_.close();
  ASSERT_TRUE(pumpUntilReports(1));
  EXPECT_EQ(owner_.reports[0].status, SOCKETTRANSPORT_ERROR_TRANSPORT_SHUTDOWN);
  EXPECT_EQ(owner_.reports[0].bytes, 10u);
  EXPECT_THAT(lines(), Contains("I CSocketTransport::callbackHandler | ::WSARecv | 0x0000274A | Zero bytes transferred"));
  for (int i = 0; i < 3; ++i) pumpOnce();
  EXPECT_EQ(owner_.reports.size(), 1u);
}

// Fix 1: an immediate zero-byte completion sets the event; the status is the only report.
TEST_F(SocketTransfer, PeerClosedBeforeThePostIsReportedOnlyByTheStatus) {
  peer_.close();
  unsigned char buffer[8];
  EXPECT_EQ(transport_->readSocket(buffer, sizeof buffer, nullptr), SOCKETTRANSPORT_ERROR_TRANSPORT_SHUTDOWN);
  for (int i = 0; i < 3; ++i) pumpOnce();
  EXPECT_TRUE(owner_.reports.empty());
  EXPECT_EQ(transport_->readContext->buffer, nullptr);
}

TEST_F(SocketTransfer, PeerResetMidReadReportsAResultFailureOnce) {
  unsigned char buffer[26];
  ASSERT_EQ(transport_->readSocket(buffer, sizeof buffer, nullptr), 0);
  peer_.send("abcdefghij");
  pumpUntil([&] { return transport_->readContext->done == 10; });
  peer_.reset();
  ASSERT_TRUE(pumpUntilReports(1));
  EXPECT_EQ(owner_.reports[0].status, SOCKETTRANSPORT_ERROR_GET_RESULT_FAILURE);
  EXPECT_EQ(owner_.reports[0].bytes, 10u);
  EXPECT_THAT(lines(), Contains("E CSocketTransport::callbackHandler | ::WSAGetOverlappedResult | 0x00002746 | "
                                "Associated overlapped operation is ::WSARecv"));
  for (int i = 0; i < 3; ++i) pumpOnce();
  EXPECT_EQ(owner_.reports.size(), 1u);
}

TEST_F(SocketTransfer, PeerResetBeforeThePostFailsTheReadWithoutACallback) {
  peer_.reset();
  unsigned char buffer[8];
  EXPECT_EQ(transport_->readSocket(buffer, sizeof buffer, nullptr), SOCKETTRANSPORT_ERROR_READ);
  EXPECT_THAT(lines(), Contains("E CTcpTransport::internalReadSocket | ::WSARecv | 0x00002746"));
  for (int i = 0; i < 3; ++i) pumpOnce();
  EXPECT_TRUE(owner_.reports.empty());
}

TEST_F(SocketTransfer, BadRequestsAreRefusedWithoutALog) {
  unsigned char buffer[4];
  EXPECT_EQ(transport_->readSocket(nullptr, 4, nullptr), SOCKETTRANSPORT_ERROR_BAD_PARAMETER);
  EXPECT_EQ(transport_->readSocket(buffer, 0, nullptr), SOCKETTRANSPORT_ERROR_BAD_PARAMETER);
  EXPECT_EQ(transport_->writeSocket(nullptr, 4, nullptr), SOCKETTRANSPORT_ERROR_BAD_PARAMETER);
  EXPECT_EQ(transport_->writeSocketBlocking(buffer, 0), SOCKETTRANSPORT_ERROR_BAD_PARAMETER);
  transport_->terminateConnection();
  EXPECT_EQ(transport_->readSocket(buffer, 4, nullptr), SOCKETTRANSPORT_ERROR_NO_SOCKET_HANDLE);
  EXPECT_EQ(transport_->writeSocket(buffer, 4, nullptr), SOCKETTRANSPORT_ERROR_NO_SOCKET_HANDLE);
  EXPECT_EQ(transport_->writeSocketBlocking(buffer, 4), SOCKETTRANSPORT_ERROR_NO_SOCKET_HANDLE);
  EXPECT_TRUE(newLines().empty());
}

TEST_F(SocketTransfer, ElevenQueuedWritesPostEachNextBeforeReportingAndKeepTheirOrder) {
  std::vector<std::string> messages;
  for (int i = 0; i < 11; ++i) messages.push_back("message-" + std::to_string(i) + ";");
  std::vector<unsigned> sendsAtReport;
  owner_.onReport = [&](const Report&) { sendsAtReport.push_back(testctl::callCount("WSASend")); };
  for (auto& m : messages)
    ASSERT_EQ(transport_->writeSocket(reinterpret_cast<unsigned char*>(&m[0]), m.size(), &m), 0);
  EXPECT_EQ(testctl::callCount("WSASend"), 1u);
  EXPECT_EQ(transport_->writeContexts.size(), 11u);
  ASSERT_TRUE(pumpUntilReports(11, 40));
  std::string expected;
  for (size_t i = 0; i < 11; ++i) {
    EXPECT_EQ(owner_.reports[i].userData, &messages[i]);
    EXPECT_EQ(owner_.reports[i].status, 0);
    EXPECT_EQ(owner_.reports[i].bytes, messages[i].size());
    // The next write was already handed to Winsock when this one was reported.
    EXPECT_EQ(sendsAtReport[i], std::min<unsigned>(i + 2, 11));
    expected += messages[i];
  }
  EXPECT_EQ(peer_.receive(expected.size()), expected);
  EXPECT_EQ(transport_->writeCount, 0u);
}

TEST_F(SocketTransfer, RingGrowthAtAWrappedHeadKeepsTheQueueOrder) {
  // Four queued writes leave the head at 3; eleven more wrap around it.
  std::string first = "abcd";
  for (int i = 0; i < 4; ++i) ASSERT_EQ(transport_->writeSocket(reinterpret_cast<unsigned char*>(&first[i]), 1, nullptr), 0);
  ASSERT_TRUE(pumpUntilReports(4));
  ASSERT_EQ(transport_->writeHead, 3u);
  owner_.reports.clear();
  std::string later = "ABCDEFGHIJK";
  for (size_t i = 0; i < later.size(); ++i)
    ASSERT_EQ(transport_->writeSocket(reinterpret_cast<unsigned char*>(&later[i]), 1, &later[i]), 0);
  EXPECT_EQ(transport_->writeContexts.size(), 11u);
  EXPECT_EQ(transport_->writeHead, 3u);
  ASSERT_TRUE(pumpUntilReports(11, 40));
  for (size_t i = 0; i < later.size(); ++i) EXPECT_EQ(owner_.reports[i].userData, &later[i]) << i;
  EXPECT_EQ(peer_.receive(15), "abcdABCDEFGHIJK");
}

TEST_F(SocketTransfer, ShortOverlappedWriteIsReportedOnceWithTheFullCount) {
  std::string message(1000, 'x');
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>('a' + i % 26);
  testctl::armShortTransfer("WSASend", 1, 300);
  ASSERT_EQ(transport_->writeSocket(reinterpret_cast<unsigned char*>(&message[0]), message.size(), nullptr), 0);
  ASSERT_TRUE(pumpUntilReports(1));
  for (int i = 0; i < 3; ++i) pumpOnce();
  ASSERT_EQ(owner_.reports.size(), 1u);
  EXPECT_EQ(owner_.reports[0].bytes, 1000u);
  EXPECT_EQ(testctl::callCount("WSASend"), 2u);
  EXPECT_EQ(peer_.receive(1000), message);
}

// Fix 3: a queued write that cannot start is reported and dropped, and the next one still goes.
TEST_F(SocketTransfer, QueuedWriteThatFailsToStartIsReportedAndTheNextStillGoes) {
  std::string parts[3] = {"one", "two", "three"};
  for (auto& p : parts) ASSERT_EQ(transport_->writeSocket(reinterpret_cast<unsigned char*>(&p[0]), p.size(), &p), 0);
  testctl::armFault("WSASend", 1, WSAECONNRESET);
  ASSERT_TRUE(pumpUntilReports(3));
  for (int i = 0; i < 3; ++i) pumpOnce();
  EXPECT_THAT(statuses(), ElementsAre(0, SOCKETTRANSPORT_ERROR_WRITE, 0));
  EXPECT_EQ(owner_.reports[1].userData, &parts[1]);
  EXPECT_EQ(owner_.reports[2].userData, &parts[2]);
  EXPECT_EQ(transport_->writeCount, 0u);
  EXPECT_EQ(peer_.receive(8), "onethree");
}

// A write whose first post does not go out is reported by the status alone
// (no completion follows, even from the event the post left set) and leaves
// the ring empty, so the next write starts at once.
TEST_F(SocketTransfer, AWriteThatFailsToPostIsClearedAndTheNextOneGoes) {
  struct Case {
    const char* name;
    bool zeroBytes;  // the send completes at once with nothing sent, else it fails
    int expected;
    const char* logged;
  };
  const Case cases[] = {
      {"post fails", false, SOCKETTRANSPORT_ERROR_WRITE,
       "E CSocketTransport::writeSocket | CSocketTransport::internalWriteSocket | 0xFE1E000B | Local Addr: "},
      {"nothing sent", true, SOCKETTRANSPORT_ERROR_TRANSPORT_SHUTDOWN,
       "E CSocketTransport::writeSocket | CSocketTransport::internalWriteSocket | 0xFE1E0010 | Local Addr: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owner_.reports.clear();
    newLines();
    std::string first = "first", second = "second";
    if (c.zeroBytes)
      testctl::armShortTransfer("WSASend", 1, 0);
    else
      testctl::armFault("WSASend", 1, WSAENOBUFS);
    EXPECT_EQ(transport_->writeSocket(reinterpret_cast<unsigned char*>(&first[0]), first.size(), &first), c.expected);
    EXPECT_THAT(newLines(), Contains(testing::StartsWith(c.logged)));
    EXPECT_EQ(transport_->writeCount, 0u);
    EXPECT_EQ(transport_->writeContexts[transport_->writeHead]->buffer, nullptr);
    for (int i = 0; i < 3; ++i) pumpOnce();
    EXPECT_TRUE(owner_.reports.empty());
    ASSERT_EQ(transport_->writeSocket(reinterpret_cast<unsigned char*>(&second[0]), second.size(), &second), 0);
    ASSERT_TRUE(pumpUntilReports(1));
    EXPECT_EQ(owner_.reports[0].userData, &second);
    EXPECT_EQ(owner_.reports[0].status, 0);
    EXPECT_EQ(peer_.receive(second.size()), second);
  }
}

// The rest of a short write that cannot be posted ends the request with
// that failure and the bytes that did go; the write queued behind it still goes.
TEST_F(SocketTransfer, AShortWriteWhoseRestFailsIsReportedWithItsBytes) {
  std::string message(1000, 'm');
  std::string next = "next";
  testctl::armShortTransfer("WSASend", 1, 300);
  testctl::armFault("WSASend", 2, WSAECONNRESET);
  ASSERT_EQ(transport_->writeSocket(reinterpret_cast<unsigned char*>(&message[0]), message.size(), &message), 0);
  ASSERT_EQ(transport_->writeSocket(reinterpret_cast<unsigned char*>(&next[0]), next.size(), &next), 0);
  ASSERT_TRUE(pumpUntilReports(2));
  for (int i = 0; i < 3; ++i) pumpOnce();
  ASSERT_EQ(owner_.reports.size(), 2u);
  EXPECT_EQ(owner_.reports[0].userData, &message);
  EXPECT_EQ(owner_.reports[0].status, SOCKETTRANSPORT_ERROR_WRITE);
  EXPECT_EQ(owner_.reports[0].bytes, 300u);
  EXPECT_EQ(owner_.reports[1].userData, &next);
  EXPECT_EQ(owner_.reports[1].status, 0);
  EXPECT_THAT(lines(), Contains(testing::StartsWith("E CSocketTransport::completeWriteRequest | "
                                                    "CSocketTransport::internalWriteSocket | 0xFE1E000B | Local Addr: ")));
  EXPECT_EQ(peer_.receive(304), message.substr(0, 300) + next);
  EXPECT_EQ(transport_->writeCount, 0u);
}

TEST_F(SocketTransfer, BlockingWriteInTwoSends) {
  std::vector<unsigned char> message(100000);
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<unsigned char>(i * 7);
  testctl::armShortTransfer("WSASend", 1, 60000);
  EXPECT_EQ(transport_->writeSocketBlocking(message.data(), message.size()), 0);
  EXPECT_EQ(testctl::callCount("WSASend"), 2u);
  std::string got = peer_.receive(message.size());
  EXPECT_EQ(std::vector<unsigned char>(got.begin(), got.end()), message);
}

TEST_F(SocketTransfer, BlockingWriteIntoAFullBufferWouldBlockAfterOneLog) {
  std::vector<unsigned char> filler(1 << 16, 'f');
  // Fill both buffers; the peer does not read.
  int status;
  do status = transport_->writeSocketBlocking(filler.data(), filler.size());
  while (status == 0);
  newLines();
  unsigned sends = testctl::callCount("WSASend");
  EXPECT_EQ(transport_->writeSocketBlocking(filler.data(), 1000), SOCKETTRANSPORT_ERROR_WRITE_WOULD_BLOCK);
  EXPECT_EQ(testctl::callCount("WSASend"), sends + 1);
  EXPECT_THAT(newLines(), ElementsAre("E CTcpTransport::writeSocketBlocking | ::WSASend | 0x00002733"));
}

// Fix 4: a would-block after part of the message went would tear the stream.
TEST_F(SocketTransfer, BlockingWriteThatStopsHalfWayIsAWriteFailure) {
  std::vector<unsigned char> message(1 << 23, 'm');
  EXPECT_EQ(transport_->writeSocketBlocking(message.data(), message.size()), SOCKETTRANSPORT_ERROR_WRITE);
  std::vector<std::string> logged = newLines();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_THAT(logged[0], HasSubstr("E CTcpTransport::writeSocketBlocking | ::WSASend | 0x00002733 | "));
  EXPECT_THAT(logged[0], HasSubstr(" of 8388608 bytes sent"));
}

TEST_F(SocketTransfer, BlockingWriteThatSendsNothingIsAShutdown) {
  testctl::armShortTransfer("WSASend", 1, 0);
  unsigned char message[] = {'m', 's', 'g'};
  EXPECT_EQ(transport_->writeSocketBlocking(message, sizeof message), SOCKETTRANSPORT_ERROR_TRANSPORT_SHUTDOWN);
  EXPECT_EQ(testctl::callCount("WSASend"), 1u);
  EXPECT_THAT(newLines(), ElementsAre("I CTcpTransport::writeSocketBlocking | ::WSASend | 0x0000274A"));
}

TEST_F(SocketTransfer, BlockingWriteAfterAPeerResetFails) {
  peer_.reset();
  unsigned char byte = 1;
  int status = transport_->writeSocketBlocking(&byte, 1);
  EXPECT_EQ(status, SOCKETTRANSPORT_ERROR_WRITE);
  EXPECT_THAT(lines(), Contains("E CTcpTransport::writeSocketBlocking | ::WSASend | 0x00002746"));
}

// Fix 2 as well: cancelled operations are waited out before anything is freed.
TEST_F(SocketTransfer, TerminateReportsEveryOutstandingRequestOnceAndLeavesNothingPending) {
  peer_.setReceiveBuffer(4096);
  std::vector<unsigned char> big(1 << 23, 'b');
  unsigned char readBuffer[16];
  int read, w1, w2, w3;
  ASSERT_EQ(transport_->readSocket(readBuffer, sizeof readBuffer, &read), 0);
  ASSERT_EQ(transport_->writeSocket(big.data(), big.size(), &w1), 0);
  ASSERT_EQ(transport_->writeSocket(big.data(), 10, &w2), 0);
  ASSERT_EQ(transport_->writeSocket(big.data(), 10, &w3), 0);
  pumpOnce();
  ASSERT_TRUE(owner_.reports.empty());
  EXPECT_EQ(transport_->terminateConnection(), 0);
  EXPECT_EQ(testctl::pendingOperations(), 0u);
  ASSERT_EQ(owner_.reports.size(), 4u);
  EXPECT_EQ(owner_.reports[0].userData, &w1);
  EXPECT_EQ(owner_.reports[1].userData, &w2);
  EXPECT_EQ(owner_.reports[2].userData, &w3);
  EXPECT_EQ(owner_.reports[3].userData, &read);
  EXPECT_EQ(owner_.reports[3].what, "read");
  for (const Report& r : owner_.reports) EXPECT_EQ(r.status, SOCKETTRANSPORT_ERROR_TRANSPORT_TERMINATED);
  EXPECT_EQ(transport_->getSocket(), INVALID_SOCKET);
  EXPECT_EQ(events(), baseEvents_);
  for (int i = 0; i < 3; ++i) pumpOnce();
  EXPECT_EQ(owner_.reports.size(), 4u);
}

TEST_F(SocketTransfer, DestroyWithRequestsOutstandingReportsNothingAndWaitsThemOut) {
  peer_.setReceiveBuffer(4096);
  std::vector<unsigned char> big(1 << 23, 'b');
  unsigned char readBuffer[16];
  ASSERT_EQ(transport_->readSocket(readBuffer, sizeof readBuffer, nullptr), 0);
  ASSERT_EQ(transport_->writeSocket(big.data(), big.size(), nullptr), 0);
  transport_.reset();
  EXPECT_EQ(testctl::pendingOperations(), 0u);
  for (int i = 0; i < 3; ++i) pumpOnce();
  EXPECT_TRUE(owner_.reports.empty());
}

TEST_F(SocketTransfer, CompletionAfterCloseIsIgnored) {
  unsigned char readBuffer[16];
  ASSERT_EQ(transport_->readSocket(readBuffer, sizeof readBuffer, nullptr), 0);
  EXPECT_EQ(transport_->closeConnection(), 0);
  pumpOnce();
  EXPECT_TRUE(owner_.reports.empty());
  EXPECT_THAT(lines(), Contains("I CSocketTransport::callbackHandler | ::WSARecv callback handler invoked after "
                                "connection was closed, ignoring callback."));
}

TEST_F(SocketTransfer, OwnerTerminatingInsideAWriteReportGetsEachRequestOnce) {
  std::string parts[3] = {"one", "two", "three"};
  owner_.onReport = [&](const Report& r) {
    if (r.userData == &parts[0]) transport_->terminateConnection();
  };
  for (auto& p : parts) ASSERT_EQ(transport_->writeSocket(reinterpret_cast<unsigned char*>(&p[0]), p.size(), &p), 0);
  ASSERT_TRUE(pumpUntilReports(3));
  for (int i = 0; i < 3; ++i) pumpOnce();
  // The second write had already finished when the owner terminated: it
  // keeps its real result; the third never started.
  ASSERT_EQ(owner_.reports.size(), 3u);
  EXPECT_THAT(statuses(), ElementsAre(0, 0, SOCKETTRANSPORT_ERROR_TRANSPORT_TERMINATED));
  EXPECT_EQ(owner_.reports[1].userData, &parts[1]);
  EXPECT_EQ(owner_.reports[2].userData, &parts[2]);
  EXPECT_EQ(transport_->getSocket(), INVALID_SOCKET);
}

// The first write has finished when the owner terminates: it is reported
// with its bytes, and the queued one behind it is not started on the socket
// about to close, so what the owner hears as terminated never left.
TEST_F(SocketTransfer, TerminateStartsNoQueuedWriteAndReportsTheFinishedOneWithItsBytes) {
  std::string parts[2] = {"delivered", "queued"};
  for (auto& p : parts) ASSERT_EQ(transport_->writeSocket(reinterpret_cast<unsigned char*>(&p[0]), p.size(), &p), 0);
  unsigned sends = testctl::callCount("WSASend");
  EXPECT_EQ(transport_->terminateConnection(), 0);
  EXPECT_EQ(testctl::callCount("WSASend"), sends);
  ASSERT_EQ(owner_.reports.size(), 2u);
  EXPECT_EQ(owner_.reports[0].userData, &parts[0]);
  EXPECT_EQ(owner_.reports[0].status, 0);
  EXPECT_EQ(owner_.reports[0].bytes, parts[0].size());
  EXPECT_EQ(owner_.reports[1].userData, &parts[1]);
  EXPECT_EQ(owner_.reports[1].status, SOCKETTRANSPORT_ERROR_TRANSPORT_TERMINATED);
  EXPECT_EQ(owner_.reports[1].bytes, 0u);
  EXPECT_EQ(peer_.receiveSome(64), parts[0]);
  EXPECT_EQ(peer_.receiveSome(64), "");
}

// While it terminates, the transport starts nothing: neither the rest of a
// short write nor a read or write the owner asks for from a finished write's
// report (refused as terminated). Each write is reported once with what
// really went: a finished one with its result, a cut one as terminated with
// the bytes that left, so an owner that sends a terminated write again
// sends nothing twice.
TEST_F(SocketTransfer, TerminateStartsNothingAndReportsWhatWent) {
  enum class FromReport { Nothing, Write, BlockingWrite, Read };
  struct Case {
    const char* name;
    size_t firstSend;  // what the first send moves (0: all of it)
    FromReport fromReport;
    int status;  // of the one report
    uint32_t bytes;
  };
  const Case cases[] = {
      {"a short write cut by the terminate", 300, FromReport::Nothing, SOCKETTRANSPORT_ERROR_TRANSPORT_TERMINATED, 300},
      {"a write made from a finished write's report", 0, FromReport::Write, 0, 1000},
      {"a blocking write made from a finished write's report", 0, FromReport::BlockingWrite, 0, 1000},
      {"a read asked for from a finished write's report", 0, FromReport::Read, 0, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transport_->terminateConnection();
    ASSERT_EQ(connect(*transport_), 0);
    peer_ = listener_.accept();
    owner_.reports.clear();
    std::string message(1000, 'm');
    for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>('a' + i % 26);
    std::string again = "again";
    auto* bytes = reinterpret_cast<unsigned char*>(&again[0]);
    int fromReport = -1;
    owner_.onReport = [&](const Report& r) {
      if (r.userData != &message) return;
      if (c.fromReport == FromReport::Write) fromReport = transport_->writeSocket(bytes, again.size(), &again);
      if (c.fromReport == FromReport::BlockingWrite) fromReport = transport_->writeSocketBlocking(bytes, again.size());
      if (c.fromReport == FromReport::Read) fromReport = transport_->readSocket(bytes, again.size(), &again);
    };
    if (c.firstSend) testctl::armShortTransfer("WSASend", 1, c.firstSend);
    ASSERT_EQ(transport_->writeSocket(reinterpret_cast<unsigned char*>(&message[0]), message.size(), &message), 0);
    const unsigned sends = testctl::callCount("WSASend");
    const unsigned receives = testctl::callCount("WSARecv");
    EXPECT_EQ(transport_->terminateConnection(), 0);
    owner_.onReport = nullptr;
    EXPECT_EQ(testctl::callCount("WSASend"), sends) << "a send started during the terminate";
    EXPECT_EQ(testctl::callCount("WSARecv"), receives) << "a receive started during the terminate";
    ASSERT_EQ(owner_.reports.size(), 1u);
    EXPECT_EQ(owner_.reports[0].userData, &message);
    EXPECT_EQ(owner_.reports[0].status, c.status);
    EXPECT_EQ(owner_.reports[0].bytes, c.bytes);
    if (c.fromReport != FromReport::Nothing) {
      EXPECT_EQ(fromReport, SOCKETTRANSPORT_ERROR_TRANSPORT_TERMINATED);
    }
    EXPECT_EQ(peer_.receive(2000), message.substr(0, c.bytes));
  }
}

TEST_F(SocketTransfer, WaitForSocketCloseEndsWhenThePeerCloses) {
  peer_.send("late data");
  peer_.close();
  EXPECT_EQ(transport_->waitForSocketClose(), 0);
  EXPECT_EQ(transport_->readContext->buffer, nullptr);
  EXPECT_TRUE(owner_.reports.empty());
}

// The discard buffer is the wait's own: a read still posted into it at the
// time-out is cancelled and waited out before the wait returns.
TEST_F(SocketTransfer, WaitForSocketCloseTimesOutWithNothingLeftPosted) {
  EXPECT_EQ(transport_->waitForSocketClose(), SOCKETTRANSPORT_ERROR_SHUTDOWN_TIMEOUT);
  EXPECT_EQ(testctl::pendingOperations(), 0u);
  EXPECT_EQ(transport_->readContext->buffer, nullptr);
  EXPECT_FALSE(transport_->readEvent->isOverlappedPending());
  for (int i = 0; i < 3; ++i) pumpOnce();
  EXPECT_TRUE(owner_.reports.empty());
}

// The close wait gives up on its own read only: a large write still in
// flight when it times out goes on, and the queued one follows it whole, so
// the peer receives both messages untorn.
TEST_F(SocketTransfer, WaitForSocketCloseTimingOutLeavesAWriteInFlightAlone) {
  // Small socket buffers, so that the peer holds the write up until it reads.
  transport_->terminateConnection();
  testctl::setSendBufferSize(16384);
  ASSERT_EQ(connect(*transport_), 0);
  peer_ = listener_.accept();
  std::string big(1 << 21, 'b');
  for (size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('A' + i / 4096 % 26);
  std::string next = "the next message";
  ASSERT_EQ(transport_->writeSocket(reinterpret_cast<unsigned char*>(&big[0]), big.size(), &big), 0);
  ASSERT_EQ(transport_->writeSocket(reinterpret_cast<unsigned char*>(&next[0]), next.size(), &next), 0);
  EXPECT_EQ(transport_->waitForSocketClose(), SOCKETTRANSPORT_ERROR_SHUTDOWN_TIMEOUT);
  EXPECT_TRUE(owner_.reports.empty());
  EXPECT_FALSE(transport_->readEvent->isOverlappedPending());
  auto received = std::async(std::launch::async, [&] { return peer_.receive(big.size() + next.size()); });
  // The write ends only as fast as the peer drains it: as many waits as it takes.
  pumpUntil([&] { return owner_.reports.size() >= 2; }, 1 << 30);
  transport_->terminateConnection();
  std::string got = received.get();
  EXPECT_TRUE(got == big + next) << got.size() << " bytes";
  ASSERT_EQ(owner_.reports.size(), 2u);
  EXPECT_EQ(owner_.reports[0].userData, &big);
  EXPECT_EQ(owner_.reports[0].status, 0);
  EXPECT_EQ(owner_.reports[0].bytes, big.size());
  EXPECT_EQ(owner_.reports[1].userData, &next);
  EXPECT_EQ(owner_.reports[1].bytes, next.size());
}

// The wait measures elapsed time, so a tick count about to wrap does not
// end it at once.
TEST_F(SocketTransfer, WaitForSocketCloseWaitsItsFullTimeAcrossTheTickCountWrap) {
  testctl::offsetTickCount(0x100000000LL - 1000 - static_cast<int64_t>(GetTickCount()));
  ASSERT_EQ(GetTickCount(), 0xFFFFFFFFu - 999);
  DWORD start = GetTickCount();
  EXPECT_EQ(transport_->waitForSocketClose(), SOCKETTRANSPORT_ERROR_SHUTDOWN_TIMEOUT);
  EXPECT_EQ(GetTickCount() - start, 5000u);
  EXPECT_EQ(testctl::pendingOperations(), 0u);
}

// How the close wait ends as the peer behaves: data it discards by re-posting
// its 100-byte read, the peer's close found at a post or through the
// completion, and the time-out when the peer stays silent.
TEST_F(SocketTransfer, WaitForSocketCloseEndsAsThePeerDoes) {
  struct Case {
    const char* name;
    bool ownerReadPending;  // the owner's read is posted before the wait
    size_t bytes;           // sent by the peer before the wait
    bool peerCloses;
    int expected;
    unsigned reads;  // WSARecv calls of the wait
  };
  const Case cases[] = {
      {"closed before the wait", false, 0, true, 0, 1},
      {"data in two posts, then the close at a re-post", false, 150, true, 0, 3},
      {"data that fills one post exactly, then the close", false, 100, true, 0, 2},
      {"one byte more than a post holds, then the close", false, 101, true, 0, 3},
      {"the close completes the read already posted", true, 0, true, 0, 0},
      {"data into the read already posted, then the close", true, 40, true, 0, 1},
      {"data, then silence", false, 150, false, SOCKETTRANSPORT_ERROR_SHUTDOWN_TIMEOUT, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transport_->terminateConnection();
    ASSERT_EQ(connect(*transport_), 0);
    peer_ = listener_.accept();
    unsigned char ownerBuffer[64];
    if (c.ownerReadPending) {
      ASSERT_EQ(transport_->readSocket(ownerBuffer, sizeof ownerBuffer, nullptr), 0);
    }
    if (c.bytes) peer_.send(std::string(c.bytes, 'd'));
    if (c.peerCloses) peer_.close();
    owner_.reports.clear();
    newLines();
    unsigned before = testctl::callCount("WSARecv");
    DWORD start = GetTickCount();
    EXPECT_EQ(transport_->waitForSocketClose(), c.expected);
    EXPECT_EQ(testctl::callCount("WSARecv") - before, c.reads);
    if (c.expected == 0) {
      EXPECT_LT(GetTickCount() - start, 5000u);
      EXPECT_THAT(newLines(), testing::Each(testing::Not(HasSubstr("waitForSocketClose"))));
    } else {
      EXPECT_EQ(GetTickCount() - start, 5000u);
      EXPECT_THAT(newLines(), ElementsAre("E CSocketTransport::waitForSocketClose | CCEvent::WaitEvent | 0xFE01000C"));
    }
    EXPECT_TRUE(owner_.reports.empty());
    if (!c.ownerReadPending) {
      // The wait's own buffer is never left in the read context.
      EXPECT_EQ(transport_->readContext->buffer, nullptr);
      EXPECT_EQ(testctl::pendingOperations(), 0u);
    }
  }
}

// A close wait needs a connected stream with no connect underway.
TEST_F(SocketTransfer, WaitForSocketCloseRefusesWithoutAReadToPost) {
  transport_->asyncConnect = true;
  EXPECT_EQ(transport_->waitForSocketClose(), SOCKETTRANSPORT_ERROR_CONNECTION_PENDING);
  transport_->asyncConnect = false;
  transport_->terminateConnection();
  EXPECT_EQ(transport_->waitForSocketClose(), SOCKETTRANSPORT_ERROR_NO_SOCKET_HANDLE);
  EXPECT_THAT(newLines(), ElementsAre("E CSocketTransport::waitForSocketClose | A socket read is not pending as expected",
                                      "E CSocketTransport::waitForSocketClose | A socket read is not pending as expected"));
  EXPECT_TRUE(owner_.reports.empty());
}

TEST_F(SocketTransfer, WaitForSocketCloseIsOnlyForStreams) {
  int status = -1;
  TestUdpTransport udp(&status, 0, &owner_);
  LoopbackPeer echo = LoopbackPeer::udp();
  ASSERT_EQ(connect(udp, "127.0.0.1", echo.port()), 0);
  EXPECT_EQ(udp.waitForSocketClose(), SOCKETTRANSPORT_ERROR_UNEXPECTED);
  EXPECT_THAT(lines(), Contains("E CSocketTransport::waitForSocketClose | Wait for socket close can only be done for "
                                "streaming sockets"));
}
