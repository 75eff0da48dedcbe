// CIPAddr as a value: text forms, masks, the address tests, equality,
// copies and the address list.
#include "vpn/Common/Utility/ipaddr.h"

#include "logging/ErrorNames.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

CIPAddr fromText(const char* text) {
  CIPAddr value;
  EXPECT_EQ(value.setIPAddress(text), 0) << text;
  return value;
}

CIPAddr fromBytes(std::vector<unsigned char> bytes) {
  CIPAddr value;
  EXPECT_EQ(value.setIPAddress(bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
  return value;
}

}  // namespace

TEST(IPAddrValue, TextFormIsBuiltFromTheAddress) {
  struct Case {
    std::vector<unsigned char> bytes;  // empty: the default value
    const char* text;
  };
  const Case cases[] = {
      {{}, "0.0.0.0"},
      {{0xC0, 0xA8, 0x01, 0x02}, "192.168.1.2"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "255.255.255.255"},
      {{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "FE80:0:0:0:0:0:0:1"},
      {std::vector<unsigned char>(16, 0), "0:0:0:0:0:0:0:0"},
      {{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0xAB, 0xCD, 0, 0, 0, 0, 0x00, 0x0F}, "2001:DB8:0:0:ABCD:0:0:F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CIPAddr value = c.bytes.empty() ? CIPAddr() : fromBytes(c.bytes);
    const char* first = value.getIPAddrStr();
    EXPECT_STREQ(first, c.text);
    EXPECT_EQ(value.getIPAddrStr(), first) << "built once";
  }
}

TEST(IPAddrValue, TextInputIsKeptUpperCasedUntilFreed) {
  CIPAddr value = fromText("fe80::abc/64");
  EXPECT_STREQ(value.getIPAddrStr(), "FE80::ABC/64");
  value.freeAddressString();
  EXPECT_STREQ(value.getIPAddrStr(), "FE80:0:0:0:0:0:0:ABC");
}

TEST(IPAddrValue, MasksOfPrefixLengths) {
  struct Case {
    uint32_t length;
    std::array<unsigned char, 16> mask;
  };
  const unsigned char F = 0xFF;
  const Case cases[] = {
      {0, {}},
      {1, {0x80}},
      {7, {0xFE}},
      {8, {F}},
      {64, {F, F, F, F, F, F, F, F}},
      {127, {F, F, F, F, F, F, F, F, F, F, F, F, F, F, F, 0xFE}},
      {128, {F, F, F, F, F, F, F, F, F, F, F, F, F, F, F, F}},
      {200, {F, F, F, F, F, F, F, F, F, F, F, F, F, F, F, F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::array<unsigned char, 16> mask;
    mask.fill(0x5A);
    EXPECT_EQ(CIPAddr::prefixLengthToMask(c.length, mask.data()), mask.data());
    EXPECT_EQ(mask, c.mask);
  }
}

TEST(IPAddrValue, IPv4MasksOfPrefixLengths) {
  struct Case {
    uint32_t length;
    std::array<unsigned char, 4> mask;
  };
  const Case cases[] = {
      {0, {0, 0, 0, 0}},          {1, {0x80, 0, 0, 0}},          {24, {255, 255, 255, 0}},
      {31, {255, 255, 255, 254}}, {32, {255, 255, 255, 255}},    {40, {255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    uint32_t mask = CIPAddr::prefixLengthToIPv4Mask(c.length);
    std::array<unsigned char, 4> bytes;
    std::memcpy(bytes.data(), &mask, 4);
    EXPECT_EQ(bytes, c.mask);
  }
}

TEST(IPAddrValue, LinkLocalAddresses) {
  const std::pair<const char*, bool> cases[] = {
      {"169.254.10.1", true}, {"169.255.0.1", false}, {"10.0.0.1", false}, {"10.254.0.1", false},
      {"fe80::1", true},      {"febf::1", true},      {"fec0::1", false},
  };
  for (const auto& [text, linkLocal] : cases) EXPECT_EQ(fromText(text).isLinkLocal(), linkLocal) << text;
}

TEST(IPAddrValue, AddressValueTests) {
  const uint32_t kLoopback = htonl(INADDR_LOOPBACK);
  struct Case {
    const char* label;
    CIPAddr value;
    uint32_t asked;
    bool expected;
  };
  // An IPv4 value whose bytes 4-15 are not zero still counts as zero.
  CIPAddr zeroV4WithHighBytes = fromText("::1");
  const unsigned char zero4[4] = {};
  zeroV4WithHighBytes.setIPAddress(zero4, 4);
  const Case cases[] = {
      {"default, 0", CIPAddr(), 0, true},
      {"default, loopback", CIPAddr(), kLoopback, false},
      {"zero IPv6, 0", fromText("::"), 0, true},
      {"::1, 0", fromText("::1"), 0, false},
      {"zero IPv4 over 4 bytes", zeroV4WithHighBytes, 0, true},
      {"127.0.0.1, loopback", fromText("127.0.0.1"), kLoopback, true},
      {"127.0.0.2, loopback", fromText("127.0.0.2"), kLoopback, false},
      {"10.1.2.3, 0", fromText("10.1.2.3"), 0, false},
      {"::1, loopback", fromText("::1"), kLoopback, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.isAddressValue(c.asked), c.expected) << c.label;
}

TEST(IPAddrValue, EqualityByFamilyBytesAndIPv6Prefix) {
  CIPAddr v4Prefix64 = fromText("fe80::1/64");
  const unsigned char ten[4] = {10, 1, 2, 3};
  v4Prefix64.setIPAddress(ten, 4);
  const struct {
    const char* label;
    CIPAddr a, b;
    bool equal;
  } cases[] = {
      {"defaults", CIPAddr(), CIPAddr(), true},
      {"IPv6 prefix 64 and 128", fromText("fe80::1/64"), fromText("fe80::1"), false},
      {"IPv6 same prefix", fromText("fe80::1/64"), fromText("FE80:0:0:0:0:0:0:1/64"), true},
      {"IPv4 prefixes differ", v4Prefix64, fromText("10.1.2.3"), true},
      {"IPv4 bytes differ", fromText("10.1.2.3"), fromText("10.1.2.4"), false},
      {"families differ", fromText("::"), CIPAddr(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.a.equals(c.b), c.equal) << c.label;
}

TEST(IPAddrValue, CopiesOwnTheirText) {
  CIPAddr original = fromText("fe80::1/64");
  CIPAddr copy(original);
  EXPECT_TRUE(copy.equals(original));
  EXPECT_STREQ(copy.getIPAddrStr(), "FE80::1/64");
  EXPECT_NE(copy.getIPAddrStr(), original.getIPAddrStr());

  CIPAddr assigned;
  assigned.getIPAddrStr();
  assigned = original;
  original.setIPAddress("10.1.2.3");
  EXPECT_STREQ(assigned.getIPAddrStr(), "FE80::1/64");
  EXPECT_EQ(assigned.getPrefixLength(), 64u);

  CIPAddr& self = assigned;
  assigned = self;
  EXPECT_STREQ(assigned.getIPAddrStr(), "FE80::1/64");

  CIPAddr unbuilt = fromBytes({10, 0, 0, 1});
  CIPAddr fromUnbuilt(unbuilt);
  EXPECT_STREQ(fromUnbuilt.getIPAddrStr(), "10.0.0.1");
  EXPECT_STREQ(unbuilt.getIPAddrStr(), "10.0.0.1");
}

TEST(IPAddrValue, ListHoldsEachAddressOnce) {
  CIPAddrList list;
  EXPECT_EQ(list.add(fromText("10.1.2.3")), 0);
  EXPECT_EQ(list.add(fromText("10.1.2.3:80")), IPADDRLIST_ERROR_ALREADY_IN_LIST);
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(list.add(fromText("fe80::1")), 0);
  EXPECT_TRUE(list.contains(fromText("FE80::1")));
  EXPECT_FALSE(list.contains(fromText("fe80::1/64")));
  EXPECT_EQ(list.size(), 2u);
}
