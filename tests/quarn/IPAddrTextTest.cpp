// CIPAddr from texts, bytes and socket addresses: which inputs are taken,
// and that a refused one leaves the defaults while another family leaves the
// value as it was.
#include "vpn/Common/Utility/ipaddr.h"

#include "logging/ErrorNames.h"

#include "LogCapture.h"
#include "testctl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using testing::ElementsAreArray;

namespace {

struct ValidatorCase {
  const char* text;
  bool accepted;
};

std::string shown(const char* text) { return text ? std::string("\"") + text + "\"" : "null"; }

}  // namespace

TEST(IPAddrValidators, IPv6Text) {
  const ValidatorCase cases[] = {
      {"fe80::1", true},
      {"FE80::1", true},
      {"fe80::1/64", true},
      {"1:2:3:4:5:6:7:8", true},
      {"::", true},
      {"::1", true},
      {"1::", true},
      {"1234:1234:1234:1234:1234:1234:1234:1234", true},       // 39 characters
      {"1234:1234:1234:1234:1234:1234:1234:1234/128", true},   // 43 with a prefix
      {"1234:1234:1234:1234:1234:1234:1234:1234/1280", false}, // 44
      {"1234:1234:1234:1234:1234:1234:1234:1234:", false},     // 40
      {"1:2:3:4:5:6:7", false},
      {"1:2:3:4:5:6::7", true},    // a double colon with 7 colons in all
      {"1:2:3:4:5:6::7:8", false}, // 8
      {"fe80::/64", true},         // the '/' ends the double colon
      {"1::2::3", false},
      {"1:2:3:4:5:6:7:", false},
      {":::", false},
      {"1:2:3:4:5:6:7:8::", false},
      {"12345::1", false},
      {"::ffff:1.2.3.4", false},
      {"fe80::1%5", false},
      {"fe80::1/64/1", false},
      // Digits after '/' count as a hex run and a ':' there as a colon: the
      // setter checks the prefix itself.
      {"fe80::1/ABC", true},
      {"fe80::1/64:1", true},
      {"g::1", false},
      {":1", false},
      {"10.1.2.3", false},
      {"", false},
      {nullptr, false},
  };
  for (const ValidatorCase& c : cases) EXPECT_EQ(CIPAddr::isValidIPv6Text(c.text), c.accepted) << shown(c.text);
}

TEST(IPAddrValidators, IPv4Text) {
  const ValidatorCase cases[] = {
      {"10.1.2.3", true},
      {"0.0.0.0", true},
      {"255.255.255.255", true},
      {"100.100.100.100", true},       // a leading part of 15 characters
      {"100.100.100.1000", false},     // 16
      {"100.100.100.1000:80", false},  // 16 before the ':'
      {"255.255.255.255x:80", false},  // 16 before the ':', four fields in them
      {"10.1.2.3:8080", true},
      {"1.2.3.4abc:80", true},         // nothing before or after the ':' is examined
      {"1.+2.3.4", true},              // a sign is read as part of the field
      {"10.1.2", false},
      {"10.1.2.256", false},
      {"1.2.3.4.5", false},
      {"1.2.3.4abc", false},
      {"1.2.3.4 ", false},
      {"010.1.2.3", false},
      {"10.01.2.3", false},
      {"10.1.2.00", false},
      {":80", false},
      {"a.1.2.3", false},
      {"+1.2.3.4", false},  // the first character must be a digit
      {"fe80::1", false},
      {"", false},
      {nullptr, false},
  };
  for (const ValidatorCase& c : cases) EXPECT_EQ(CIPAddr::isValidIPv4Text(c.text), c.accepted) << shown(c.text);
}

namespace {

struct State {
  bool ipv6;
  std::vector<unsigned char> bytes;  // compared over this length
  uint32_t prefix;
  std::string text;
};

State stateOf(CIPAddr& value, size_t length) {
  const unsigned char* bytes = value.getAddressBytes();
  return {value.isIPv6Address(), std::vector<unsigned char>(bytes, bytes + length), value.getPrefixLength(),
          value.getIPAddrStr()};
}

void expectState(CIPAddr& value, const State& expected) {
  State actual = stateOf(value, expected.bytes.size());
  EXPECT_EQ(actual.ipv6, expected.ipv6);
  EXPECT_EQ(actual.bytes, expected.bytes);
  EXPECT_EQ(actual.prefix, expected.prefix);
  EXPECT_EQ(actual.text, expected.text);
}

const char kPreviousText[] = "fe80:1:2:3:4:5:6:9/48";
const State kPrevious = {true, {0xFE, 0x80, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 9}, 48, "FE80:1:2:3:4:5:6:9/48"};
const State kDefaults = {false, std::vector<unsigned char>(16, 0), 128, "0.0.0.0"};

SOCKADDR_IN ipv4Socket(unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
  SOCKADDR_IN in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(80);
  unsigned char bytes[4] = {a, b, c, d};
  std::memcpy(&in.sin_addr, bytes, 4);
  return in;
}

}  // namespace

TEST(IPAddrSetters, ResultAndValueAfterEachInput) {
  const unsigned char kC0A80102[4] = {0xC0, 0xA8, 0x01, 0x02};
  const unsigned char kFe80_1[16] = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  struct Case {
    const char* label;
    std::function<int(CIPAddr&)> set;
    int result;
    State after;
    std::vector<std::string> lines;
  };
  auto text = [](const char* t) { return [t](CIPAddr& a) { return a.setIPAddress(t); }; };
  const int kInvalid = IPADDR_ERROR_INVALID_IP_ADDRESS;
  const int kBad = IPADDR_ERROR_BAD_PARAMETER;
  const Case cases[] = {
      {"IPv4 text", text("10.1.2.3"), 0, {false, {10, 1, 2, 3}, 48, "10.1.2.3"}, {}},
      {"IPv4 text with a port", text("10.1.2.3:8080"), 0, {false, {10, 1, 2, 3}, 48, "10.1.2.3:8080"}, {}},
      {"255.255.255.255", text("255.255.255.255"), 0, {false, {255, 255, 255, 255}, 48, "255.255.255.255"}, {}},
      {"IPv4 text with a tail before the port", text("1.2.3.4abc:80"), kInvalid, kDefaults, {}},
      {"IPv4 text with a sign", text("1.+2.3.4"), kInvalid, kDefaults, {}},
      {"IPv4 text with a leading zero", text("010.1.2.3"), kInvalid, kDefaults, {}},
      {"IPv4 text cut short", text("10.1.2"), kInvalid, kDefaults, {}},
      {"IPv6 text", text("fe80::1"), 0, {true, std::vector<unsigned char>(kFe80_1, kFe80_1 + 16), 48, "FE80::1"}, {}},
      {"IPv6 text with a prefix", text("fe80::1/64"), 0,
       {true, std::vector<unsigned char>(kFe80_1, kFe80_1 + 16), 64, "FE80::1/64"}, {}},
      {"IPv6 text with prefix 0", text("fe80::1/0"), 0,
       {true, std::vector<unsigned char>(kFe80_1, kFe80_1 + 16), 0, "FE80::1/0"}, {}},
      {"IPv6 text with prefix 128", text("fe80::1/128"), 0,
       {true, std::vector<unsigned char>(kFe80_1, kFe80_1 + 16), 128, "FE80::1/128"}, {}},
      {"prefix above 128", text("fe80::1/129"), kInvalid, kDefaults, {}},
      {"hex prefix", text("fe80::1/ABC"), kInvalid, kDefaults, {}},
      {"empty prefix", text("fe80::1/"), kInvalid, kDefaults, {}},
      {"prefix with a colon", text("fe80::1/64:1"), kInvalid, kDefaults, {}},
      {"prefix of four digits", text("fe80::1/0064"), kInvalid, kDefaults, {}},
      {"IPv4 tail in IPv6", text("::ffff:1.2.3.4"), kInvalid, kDefaults, {}},
      {"IPv6 text the conversion refuses", text(":1::2"), SOCKETSUPPORT_ERROR_STRING_TO_ADDRESS, kDefaults,
       {"E CSocketSupport::stringToAddress ::WSAStringToAddress 10022",
        "E CIPAddr::setIPAddress CSocketSupport::stringToAddress 0xFE25000B"}},
      {"IPv6 text with a prefix the conversion refuses", text(":1::2/64"), SOCKETSUPPORT_ERROR_STRING_TO_ADDRESS,
       kDefaults,
       {"E CSocketSupport::stringToAddress ::WSAStringToAddress 10022",
        "E CIPAddr::setIPAddress CSocketSupport::stringToAddress 0xFE25000B"}},
      {"no text at all", text("garbage"), kInvalid, kDefaults, {}},
      {"empty text", text(""), kBad, kDefaults, {}},
      {"null text", text(nullptr), kBad, kDefaults, {}},
      {"4 bytes keep bytes 4-15", [&](CIPAddr& a) { return a.setIPAddress(kC0A80102, 4); }, 0,
       {false, {0xC0, 0xA8, 1, 2, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 9}, 48, "192.168.1.2"}, {}},
      {"16 bytes", [&](CIPAddr& a) { return a.setIPAddress(kFe80_1, 16); }, 0,
       {true, std::vector<unsigned char>(kFe80_1, kFe80_1 + 16), 48, "FE80:0:0:0:0:0:0:1"}, {}},
      {"5 bytes", [&](CIPAddr& a) { return a.setIPAddress(kFe80_1, 5); }, kInvalid, kDefaults, {}},
      {"null bytes", [](CIPAddr& a) { return a.setIPAddress(static_cast<const unsigned char*>(nullptr), 4); }, kBad,
       kDefaults, {}},
      {"IPv4 socket address",
       [](CIPAddr& a) {
         SOCKADDR_IN in = ipv4Socket(10, 9, 8, 7);
         return a.setIPAddress(reinterpret_cast<const SOCKADDR*>(&in));
       },
       0, {false, {10, 9, 8, 7}, 48, "10.9.8.7"}, {}},
      {"IPv6 socket address",
       [&](CIPAddr& a) {
         SOCKADDR_IN6 in6{};
         in6.sin6_family = AF_INET6;
         in6.sin6_scope_id = 3;
         std::memcpy(&in6.sin6_addr, kFe80_1, 16);
         return a.setIPAddress(reinterpret_cast<const SOCKADDR*>(&in6));
       },
       0, {true, std::vector<unsigned char>(kFe80_1, kFe80_1 + 16), 48, "FE80:0:0:0:0:0:0:1"}, {}},
      {"socket address of another family",
       [](CIPAddr& a) {
         SOCKADDR other{};
         other.sa_family = 1;
         return a.setIPAddress(&other);
       },
       kBad, kPrevious, {}},
      {"null socket address", [](CIPAddr& a) { return a.setIPAddress(static_cast<const SOCKADDR*>(nullptr)); }, kBad,
       kPrevious, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    LogCapture log;
    CIPAddr value;
    ASSERT_EQ(value.setIPAddress(kPreviousText), 0);

    EXPECT_EQ(c.set(value), c.result);

    expectState(value, c.after);
    EXPECT_THAT(log.calls(), ElementsAreArray(c.lines));
  }
}

TEST(IPAddrSetters, ConstructionFromASocketAddressLogsARefusal) {
  LogCapture log;
  SOCKADDR_IN in = ipv4Socket(127, 0, 0, 1);
  int result = -1;
  CIPAddr loopback(&result, reinterpret_cast<const SOCKADDR*>(&in));
  EXPECT_EQ(result, 0);
  EXPECT_STREQ(loopback.getIPAddrStr(), "127.0.0.1");

  SOCKADDR other{};
  other.sa_family = 1;
  CIPAddr refused(&result, &other);
  EXPECT_EQ(result, IPADDR_ERROR_BAD_PARAMETER);
  expectState(refused, kDefaults);
  EXPECT_THAT(log.calls(), ElementsAreArray({"W CIPAddr::CIPAddr CIPAddr::setIPAddress 0xFE230002"}));
}
