// Socket support: the process-wide start count, the address operations and
// their pairing of start and stop, through the simulated Winsock.
#include "vpn/include/SocketSupport.h"

#include "logging/ErrorNames.h"
#include "vpn/Common/Utility/ipaddr.h"

#include "LogCapture.h"
#include "testctl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace {

// Every test must give back each use it takes.
class SocketSupport : public testing::Test {
 protected:
  void SetUp() override { useCount_ = SocketSupportUseCount; }
  void TearDown() override {
    EXPECT_EQ(SocketSupportUseCount, useCount_);
    EXPECT_EQ(SocketSupportStarted, 0);
  }

 private:
  LONG useCount_ = 0;
};

std::array<unsigned char, 16> bytesOf(const unsigned char* p) {
  std::array<unsigned char, 16> out;
  std::memcpy(out.data(), p, 16);
  return out;
}

const std::array<unsigned char, 16> kUntouched16 = {0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB,
                                                    0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB};

}  // namespace

TEST_F(SocketSupport, LifecycleCountsStartsAndCleansUpOnce) {
  enum Op { kStart, kStop };
  struct Step {
    Op op;
    int result;
    LONG startedAfter;
  };
  struct Case {
    const char* label;
    std::function<void()> arrange;
    std::vector<Step> steps;
    unsigned startups, cleanups;
    std::vector<std::string> lines;
  };
  const int kNotStarted = SOCKETSUPPORT_ERROR_NOT_INITIALIZED;
  const int kCleanup = SOCKETSUPPORT_ERROR_CLEANUP;
  const Case cases[] = {
      {"start stop", [] {}, {{kStart, 0, 1}, {kStop, 0, 0}}, 1, 1, {}},
      {"start start stop stop", [] {}, {{kStart, 0, 1}, {kStart, 0, 1}, {kStop, 0, 1}, {kStop, 0, 0}}, 1, 1, {}},
      {"WSAStartup fails",
       [] { testctl::armFault("WSAStartup", 1, WSASYSNOTREADY); },
       {{kStart, kNotStarted, 0}, {kStop, kCleanup, 0}},
       1,
       1,
       {"E CSocketSupportBase::startSocketSupport WSAStartup 10091",
        "E CSocketSupportBase::stopSocketSupport WSACleanup 10093"}},
      {"version 1.1 granted",
       [] { testctl::setWinsockVersion(MAKEWORD(1, 1)); },
       {{kStart, kNotStarted, 0}, {kStop, kCleanup, 0}},
       1,
       2,
       {"E CSocketSupportBase::startSocketSupport WSAStartup 10092",
        "E CSocketSupportBase::stopSocketSupport WSACleanup 10093"}},
      // Either half of the version short of 2 is refused.
      {"version 2.1 granted",
       [] { testctl::setWinsockVersion(MAKEWORD(2, 1)); },
       {{kStart, kNotStarted, 0}, {kStop, kCleanup, 0}},
       1,
       2,
       {"E CSocketSupportBase::startSocketSupport WSAStartup 10092",
        "E CSocketSupportBase::stopSocketSupport WSACleanup 10093"}},
      {"version 1.2 granted",
       [] { testctl::setWinsockVersion(MAKEWORD(1, 2)); },
       {{kStart, kNotStarted, 0}, {kStop, kCleanup, 0}},
       1,
       2,
       {"E CSocketSupportBase::startSocketSupport WSAStartup 10092",
        "E CSocketSupportBase::stopSocketSupport WSACleanup 10093"}},
      {"WSACleanup fails",
       [] { testctl::armFault("WSACleanup", 1, 10050); },
       {{kStart, 0, 1}, {kStop, kCleanup, 0}},
       1,
       1,
       {"E CSocketSupportBase::stopSocketSupport WSACleanup 10050"}},
      {"a failed start is retried by the next",
       [] { testctl::armFault("WSAStartup", 1, WSASYSNOTREADY); },
       {{kStart, kNotStarted, 0}, {kStart, 0, 1}, {kStop, 0, 1}, {kStop, 0, 0}},
       2,
       1,
       {"E CSocketSupportBase::startSocketSupport WSAStartup 10091"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    LogCapture log;
    c.arrange();
    LONG before = SocketSupportUseCount;
    for (const Step& step : c.steps) {
      int result = step.op == kStart ? CSocketSupportBase::startSocketSupport() : CSocketSupportBase::stopSocketSupport();
      EXPECT_EQ(result, step.result);
      EXPECT_EQ(SocketSupportStarted, step.startedAfter);
    }
    EXPECT_EQ(SocketSupportUseCount, before);
    EXPECT_EQ(testctl::callCount("WSAStartup"), c.startups);
    EXPECT_EQ(testctl::callCount("WSACleanup"), c.cleanups);
    EXPECT_THAT(log.calls(), ElementsAreArray(c.lines));
  }
}

// A caller error: the count goes below zero and nothing is cleaned up.
TEST_F(SocketSupport, StopWithoutAStartCleansNothingUp) {
  LONG before = SocketSupportUseCount;
  EXPECT_EQ(CSocketSupportBase::stopSocketSupport(), 0);
  EXPECT_EQ(SocketSupportUseCount, before - 1);
  EXPECT_EQ(testctl::callCount("WSACleanup"), 0u);
  InterlockedIncrement(&SocketSupportUseCount);
}

TEST_F(SocketSupport, ConstructorReportsItsStartAndTheDestructorAlwaysStops) {
  LogCapture log;
  {
    int status = -1;
    CSocketSupport support(&status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(testctl::winsockStarts(), 1);
  }
  EXPECT_EQ(testctl::winsockStarts(), 0);
  EXPECT_THAT(log.calls(), IsEmpty());

  testctl::armFault("WSAStartup", 1, WSASYSNOTREADY);
  {
    int status = -1;
    CSocketSupport support(&status);
    EXPECT_EQ(status, SOCKETSUPPORT_ERROR_NOT_INITIALIZED);
  }
  EXPECT_THAT(log.calls(), ElementsAre("E CSocketSupportBase::startSocketSupport WSAStartup 10091",
                                       "E CSocketSupportBase::CSocketSupportBase CSocketSupport::startSocketSupport 0xFE250007",
                                       "E CSocketSupportBase::stopSocketSupport WSACleanup 10093"));
  EXPECT_EQ(testctl::callCount("WSACleanup"), 2u);
}

// Whatever fails inside, each operation gives back the use it took, and
// Winsock is cleaned up as often as it was started.
TEST_F(SocketSupport, EveryAddressOperationPairsItsStartWithOneStop) {
  struct Operation {
    const char* label;
    std::function<void()> run;
  };
  const Operation operations[] = {
      {"resolve a number", [] { SOCKADDR_STORAGE out; CSocketSupportBase::resolveAddress("127.0.0.1", 1, &out, 0, 0); }},
      {"resolve a name", [] { SOCKADDR_STORAGE out; CSocketSupportBase::resolveAddress("agent.test", 1, &out, 0, 0); }},
      {"resolve an unknown name", [] { SOCKADDR_STORAGE out; CSocketSupportBase::resolveAddress("no.test", 1, &out, 0, 0); }},
      {"IPv4 text", [] { uint32_t out; CSocketSupportBase::stringToAddress("10.1.2.3", &out); }},
      {"IPv6 text", [] { unsigned char out[16]; CSocketSupport::stringToAddress("fe80::1", out); }},
      {"bad IPv6 text", [] { unsigned char out[16]; CSocketSupport::stringToAddress("fe80::zz", out); }},
      {"IPv6 check", [] { CSocketSupport::ipv6Installed(); }},
      {"address value from IPv4 text", [] { CIPAddr a; a.setIPAddress("10.1.2.3:80"); }},
      {"address value from IPv6 text", [] { CIPAddr a; a.setIPAddress("fe80::1/64"); }},
  };
  struct Fault {
    const char* function;
    DWORD error;
  };
  const Fault faults[] = {{"", 0},
                          {"WSAStartup", WSASYSNOTREADY},
                          {"WSACleanup", 10050},
                          {"getaddrinfo", WSANO_RECOVERY},
                          {"WSAStringToAddressW", WSAEINVAL},
                          {"WSASocketW", WSAEAFNOSUPPORT},
                          {"closesocket", 10050},
                          {"MultiByteToWideChar", ERROR_NO_UNICODE_TRANSLATION},
                          {"version 1.1", 0}};
  for (const Operation& operation : operations) {
    for (const Fault& fault : faults) {
      SCOPED_TRACE(testing::Message() << operation.label << " / " << fault.function);
      testctl::reset();
      testctl::seedHostName("agent.test", {"10.0.0.7"});
      std::string name = fault.function;
      if (name == "version 1.1")
        testctl::setWinsockVersion(MAKEWORD(1, 1));
      else if (!name.empty())
        testctl::armFault(name, 1, fault.error);
      LONG before = SocketSupportUseCount;

      operation.run();

      EXPECT_EQ(SocketSupportUseCount, before);
      EXPECT_EQ(SocketSupportStarted, 0);
      // A cleanup that failed leaves its start behind; nothing else may.
      EXPECT_EQ(testctl::winsockStarts(), name == "WSACleanup" ? 1 : 0);
      EXPECT_EQ(testctl::openSockets(), 0u);
      EXPECT_EQ(testctl::liveAddrInfoLists(), 0u);
    }
  }
}

TEST_F(SocketSupport, ResolveAddressTakesTheFirstEntryWithThePort) {
  struct Case {
    const char* label;
    const char* host;
    uint16_t port;
    std::function<void()> arrange;
    int result;
    std::vector<unsigned char> head;  // the output's first bytes on success
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"IPv4 number", "127.0.0.1", 62522, [] {}, 0, {2, 0, 0xF4, 0x3A, 127, 0, 0, 1}, {}},
      {"IPv6 number", "::1", 443, [] {}, 0, {23, 0, 0x01, 0xBB, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {}},
      {"a name with two addresses", "Agent.Test", 80,
       [] { testctl::seedHostName("agent.test", {"10.0.0.7", "10.0.0.8"}); }, 0, {2, 0, 0, 80, 10, 0, 0, 7}, {}},
      {"IPv6 listed first", "dual.test", 80,
       [] { testctl::seedHostName("dual.test", {"::2", "10.0.0.8"}); }, 0, {23, 0, 0, 80}, {}},
      {"empty host", "", 80, [] {}, SOCKETSUPPORT_ERROR_BAD_PARAMETER, {}, {}},
      {"null host", nullptr, 80, [] {}, SOCKETSUPPORT_ERROR_BAD_PARAMETER, {}, {}},
      {"unknown name", "nowhere.test", 80, [] {}, SOCKETSUPPORT_ERROR_GETADDRINFO, {},
       {"E CSocketSupportBase::resolveAddress getaddrinfo 11001"}},
      {"resolver fails", "127.0.0.1", 80, [] { testctl::armFault("getaddrinfo", 1, WSANO_RECOVERY); },
       SOCKETSUPPORT_ERROR_GETADDRINFO, {}, {"E CSocketSupportBase::resolveAddress getaddrinfo 11003"}},
      {"no entries", "empty.test", 80, [] { testctl::seedHostName("empty.test", {}); },
       SOCKETSUPPORT_ERROR_GETADDRINFO, {}, {}},
      {"entry that fills the output exactly", "127.0.0.1", 80, [] { testctl::setResolverAddressLength(128); }, 0,
       {2, 0, 0, 80, 127, 0, 0, 1}, {}},
      {"entry longer than the output", "127.0.0.1", 80, [] { testctl::setResolverAddressLength(129); },
       SOCKETSUPPORT_ERROR_GETADDRINFO, {}, {"E CSocketSupportBase::resolveAddress -"}},
      {"start fails", "127.0.0.1", 80, [] { testctl::armFault("WSAStartup", 1, WSASYSNOTREADY); },
       SOCKETSUPPORT_ERROR_NOT_INITIALIZED, {},
       {"E CSocketSupportBase::startSocketSupport WSAStartup 10091",
        "E CSocketSupportBase::resolveAddress CSocketSupportBase::startSocketSupport 0xFE250007",
        "E CSocketSupportBase::stopSocketSupport WSACleanup 10093"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    LogCapture log;
    c.arrange();
    LONG before = SocketSupportUseCount;
    SOCKADDR_STORAGE out;
    std::memset(&out, 0xAB, sizeof out);

    EXPECT_EQ(CSocketSupportBase::resolveAddress(c.host, c.port, &out, SOCK_STREAM, IPPROTO_TCP), c.result);

    const auto* bytes = reinterpret_cast<const unsigned char*>(&out);
    if (c.result == 0) {
      EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + c.head.size()), c.head);
    } else {
      EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + sizeof out), std::vector<unsigned char>(sizeof out, 0xAB))
          << "the output is written only on success";
    }
    EXPECT_THAT(log.calls(), ElementsAreArray(c.lines));
    EXPECT_EQ(SocketSupportUseCount, before);
    EXPECT_EQ(testctl::liveAddrInfoLists(), 0u);
    if (!c.host || !*c.host) {
      EXPECT_EQ(testctl::callCount("WSAStartup"), 0u) << "refused before any start";
    }
  }
}

TEST_F(SocketSupport, IPv4TextKeepsWhatInetAddrGives) {
  struct Case {
    const char* text;
    int result;
    std::array<unsigned char, 4> bytes;
  };
  const Case cases[] = {
      {"10.1.2.3", 0, {0x0A, 0x01, 0x02, 0x03}},
      {"nonsense", 0, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"255.255.255.255", 0, {0xFF, 0xFF, 0xFF, 0xFF}},
      {nullptr, SOCKETSUPPORT_ERROR_BAD_PARAMETER, {0xAB, 0xAB, 0xAB, 0xAB}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "null");
    uint32_t out = 0xABABABAB;
    EXPECT_EQ(CSocketSupportBase::stringToAddress(c.text, &out), c.result);
    std::array<unsigned char, 4> bytes;
    std::memcpy(bytes.data(), &out, 4);
    EXPECT_EQ(bytes, c.bytes);
  }
}

TEST_F(SocketSupport, IPv6TextGivesSixteenBytesOrOneErrorLine) {
  const std::array<unsigned char, 16> kFe80_1 = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  struct Case {
    const char* label;
    const char* text;
    std::function<void()> arrange;
    int result;
    std::array<unsigned char, 16> bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"compressed", "fe80::1", [] {}, 0, kFe80_1, {}},
      {"full", "1:2:3:4:5:6:7:8", [] {}, 0, {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8}, {}},
      {"all zero", "::", [] {}, 0, {}, {}},
      {"IPv4 tail", "::ffff:1.2.3.4", [] {}, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 1, 2, 3, 4}, {}},
      {"scope dropped", "fe80::1%5", [] {}, 0, kFe80_1, {}},
      {"garbage", "fe80::zz", [] {}, SOCKETSUPPORT_ERROR_STRING_TO_ADDRESS, kUntouched16,
       {"E CSocketSupport::stringToAddress ::WSAStringToAddress 10022"}},
      {"garbage without IPv6", "fe80::zz", [] { testctl::setIpv6Available(false); },
       SOCKETSUPPORT_ERROR_IPV6_NOT_SUPPORTED, kUntouched16,
       {"E CSocketSupport::stringToAddress ::WSAStringToAddress 10022",
        "E CSocketSupport::stringToAddress CSocketSupport::ipv6Installed 0xFE25000D"}},
      {"conversion to wide text fails", "fe80::1",
       [] { testctl::armFault("MultiByteToWideChar", 1, ERROR_NO_UNICODE_TRANSLATION); },
       SOCKETSUPPORT_ERROR_STRING_TO_ADDRESS, kUntouched16,
       {"E CSocketSupport::stringToAddress MultiByteToWideChar 1113"}},
      {"null", nullptr, [] {}, SOCKETSUPPORT_ERROR_BAD_PARAMETER, kUntouched16, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    LogCapture log;
    c.arrange();
    unsigned char out[16];
    std::memset(out, 0xAB, sizeof out);

    EXPECT_EQ(CSocketSupport::stringToAddress(c.text, out), c.result);

    EXPECT_EQ(bytesOf(out), c.bytes);
    EXPECT_THAT(log.calls(), ElementsAreArray(c.lines));
    if (std::string(c.label) == "conversion to wide text fails") {
      EXPECT_EQ(testctl::callCount("WSAStringToAddressW"), 0u) << "no null text reaches the conversion";
    }
  }
}

TEST_F(SocketSupport, ErrorLineNamesTheText) {
  LogCapture log;
  unsigned char out[16];
  CSocketSupport::stringToAddress("fe80::zz", out);
  ASSERT_EQ(log.texts().size(), 1u);
  EXPECT_THAT(log.texts()[0], testing::EndsWith("failed to convert 'fe80::zz' to IPv6 address"));
}

TEST_F(SocketSupport, Ipv6InstalledProbesWithOneSocket) {
  LogCapture log;
  EXPECT_EQ(CSocketSupport::ipv6Installed(), 0);
  EXPECT_EQ(testctl::callCount("WSASocketW"), 1u);
  EXPECT_EQ(testctl::callCount("closesocket"), 1u);
  testctl::setIpv6Available(false);
  EXPECT_EQ(CSocketSupport::ipv6Installed(), SOCKETSUPPORT_ERROR_IPV6_NOT_SUPPORTED);
  EXPECT_EQ(testctl::openSockets(), 0u);
  EXPECT_THAT(log.calls(), IsEmpty());
}

TEST_F(SocketSupport, CloseSocketRefusesInvalidAndWarnsOnFailure) {
  LogCapture log;
  int status = -1;
  CSocketSupport support(&status);
  ASSERT_EQ(status, 0);
  LONG uses = SocketSupportUseCount;

  EXPECT_EQ(CSocketSupport::CloseSocket(INVALID_SOCKET), SOCKETSUPPORT_ERROR_BAD_HANDLE);
  EXPECT_EQ(testctl::callCount("closesocket"), 0u);

  SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  ASSERT_NE(socket, INVALID_SOCKET);
  EXPECT_EQ(CSocketSupport::CloseSocket(socket), 0);
  EXPECT_EQ(testctl::openSockets(), 0u);
  EXPECT_THAT(log.calls(), IsEmpty());

  EXPECT_EQ(CSocketSupport::CloseSocket(socket), SOCKETSUPPORT_ERROR_CLOSE_FAILURE);
  EXPECT_THAT(log.calls(), ElementsAre("W CSocketSupport::CloseSocket ::closesocket 10038"));
  EXPECT_EQ(SocketSupportUseCount, uses) << "closing neither starts nor stops support";
  EXPECT_EQ(testctl::callCount("WSAStartup"), 1u);
}
