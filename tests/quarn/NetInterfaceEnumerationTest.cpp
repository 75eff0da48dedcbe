// The adapter enumeration: its three filters, the record fields, untrusted
// list contents and the physical-adapter cache.
#include "vpn/Common/Utility/NetInterface_win.h"

#include "logging/ErrorNames.h"

#include "LogCapture.h"
#include "NetInterfaceMachine.h"
#include "testctl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

std::vector<std::string> addressesOf(const std::vector<NetInterfaceInfo>& records) {
  std::vector<std::string> out;
  for (const NetInterfaceInfo& record : records) out.push_back(shown(record.address));
  return out;
}

std::vector<std::string> shownAll(const std::vector<const char*>& texts) {
  std::vector<std::string> out;
  for (const char* text : texts) out.push_back(shownText(text));
  return out;
}

struct FilterCase {
  bool includeDns, excludeLoopback, activeOnly;
  std::vector<const char*> addresses;
};

const std::vector<const char*> kLoopback = {"127.0.0.1", "::1"};
const std::vector<const char*> kEthernetAll = {"10.1.2.3", "172.16.5.6", "2001:db8::10", "fe80::10",
                                               "2001:db8::20", "fe80::20", "2001:db8::30"};
// Tentative and deprecated link-local addresses are not usable.
const std::vector<const char*> kEthernetActive = {"10.1.2.3", "172.16.5.6", "2001:db8::10", "fe80::10",
                                                  "2001:db8::20"};
const std::vector<const char*> kDown = {"192.168.9.9"};
const std::vector<const char*> kRest = {"100.64.0.1", "2001:db8:ffff::1", "169.254.7.8", "fe80::41", "10.5.5.5"};

std::vector<const char*> join(std::initializer_list<std::vector<const char*>> parts) {
  std::vector<const char*> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(NetInterfaceEnumeration, FiltersPickAddressesByLoopbackAndState) {
  const std::vector<FilterCase> cases = {
      {false, false, false, join({kLoopback, kEthernetAll, kDown, kRest})},
      {false, false, true, join({kLoopback, kEthernetActive, kRest})},
      {false, true, false, join({kEthernetAll, kDown, kRest})},
      {false, true, true, join({kEthernetActive, kRest})},
      {true, false, false, join({kLoopback, kEthernetAll, kDown, kRest})},
      {true, false, true, join({kLoopback, kEthernetActive, kRest})},
      {true, true, false, join({kEthernetAll, kDown, kRest})},
      {true, true, true, join({kEthernetActive, kRest})},
  };
  NetMachine machine;
  machine.seed();
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "dns " << c.includeDns << " noLoopback " << c.excludeLoopback << " active "
                                    << c.activeOnly);
    CNetInterface net;
    std::vector<NetInterfaceInfo> records(3);
    ASSERT_EQ(net.EnumerateInterfaces(records, c.includeDns, c.excludeLoopback, c.activeOnly), 0);
    EXPECT_THAT(addressesOf(records), ElementsAreArray(shownAll(c.addresses)));
    for (const NetInterfaceInfo& record : records) {
      // Only the adapter that is down has records that say so.
      EXPECT_EQ(record.isUp, !record.address.equals(ip("192.168.9.9"))) << shown(record.address);
      if (c.includeDns) continue;
      EXPECT_TRUE(record.dnsSuffix.empty());
      EXPECT_TRUE(record.dnsServers.empty());
    }
  }
}

TEST(NetInterfaceEnumeration, RecordsOfOneAdapterDifferOnlyInAddressAndPrefix) {
  NetMachine machine;
  machine.seed();
  CNetInterface net;
  std::vector<NetInterfaceInfo> records;
  ASSERT_EQ(net.EnumerateInterfaces(records, true, true, true), 0);
  const NetInterfaceInfo& first = records[0];
  const NetInterfaceInfo& second = records[1];
  EXPECT_EQ(shown(first.address), shownText("10.1.2.3"));
  EXPECT_EQ(shown(second.address), shownText("172.16.5.6"));
  EXPECT_EQ(first.prefixLength, 24u);
  EXPECT_EQ(second.prefixLength, 16u);

  for (const NetInterfaceInfo* record : {&first, &second}) {
    EXPECT_EQ(record->dnsSuffix, L"corp.example");
    std::vector<std::string> dns;
    for (const CIPAddr& server : record->dnsServers) dns.push_back(shown(server));
    EXPECT_THAT(dns, ElementsAre(shownText("10.1.0.53"), shownText("fd00::53")));
    EXPECT_TRUE(record->isUp);
    EXPECT_EQ(record->physicalAddressText, L"00-0c-29-ab-cd-ef");
    EXPECT_EQ(record->ifIndex, 11u);
    EXPECT_EQ(record->ipv6IfIndex, 12u);
    EXPECT_EQ(record->friendlyName, L"Ethernet");
    EXPECT_STREQ(record->adapterName, "{ETH}");
    EXPECT_EQ(record->ifType, 6u);
    EXPECT_EQ(record->luid, machine.ethernet.luid);
    EXPECT_EQ(record->tunnelType, 0u);
    EXPECT_EQ(record->ipv4Metric, 25u);
    EXPECT_EQ(record->ipv6Metric, 35u);
    EXPECT_TRUE(record->isPhysical);
  }
  const NetInterfaceInfo& tunnel = records[5];
  EXPECT_EQ(shown(tunnel.address), shownText("100.64.0.1"));
  EXPECT_EQ(tunnel.tunnelType, static_cast<uint32_t>(TUNNEL_TYPE_TEREDO));
  EXPECT_FALSE(tunnel.isPhysical);
  EXPECT_TRUE(tunnel.physicalAddressText.empty());
}

TEST(NetInterfaceEnumeration, VersionOnlyFieldsStayZeroBeforeVista) {
  NetMachine machine;
  machine.seed();
  testctl::setOsVersion(5, 1, 3);
  CNetInterface net;
  std::vector<NetInterfaceInfo> records;
  ASSERT_EQ(net.EnumerateInterfaces(records, false, true, true), 0);
  ASSERT_FALSE(records.empty());
  for (const NetInterfaceInfo& record : records) {
    EXPECT_EQ(record.prefixLength, 0u);
    EXPECT_EQ(record.luid, 0u);
    EXPECT_EQ(record.tunnelType, 0u);
    EXPECT_EQ(record.ipv4Metric, 0u);
    EXPECT_EQ(record.ipv6Metric, 0u);
  }
  EXPECT_EQ(records[0].ifIndex, 11u);
}

TEST(NetInterfaceEnumeration, UntrustedLengthsAndMissingTextsAreBounded) {
  testctl::SeededAdapter odd;
  odd.name = std::string(300, 'n');
  odd.physicalAddress = {1, 2, 3, 4, 5, 6, 7, 8};
  odd.physicalAddressLength = 4000;  // more than the record holds
  odd.luid = freshLuid();
  odd.unicast = {{"10.9.9.9", 8}, {""}};  // the second has no socket address
  testctl::SeededAdapter bare;
  bare.name = std::nullopt;
  bare.friendlyName = std::nullopt;
  bare.dnsSuffix = std::nullopt;
  bare.luid = freshLuid();
  bare.unicast = {{"10.8.8.8", 8}};
  bare.dnsServers = {{"10.8.0.53"}};
  testctl::seedAdapters({odd, bare});

  CNetInterface net;
  std::vector<NetInterfaceInfo> records;
  ASSERT_EQ(net.EnumerateInterfaces(records, true, true, true), 0);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(std::strlen(records[0].adapterName), 259u);
  EXPECT_EQ(std::string(records[0].adapterName), std::string(259, 'n'));
  EXPECT_EQ(records[0].physicalAddressText, L"01-02-03-04-05-06-07-08");
  EXPECT_STREQ(records[1].adapterName, "");
  EXPECT_TRUE(records[1].friendlyName.empty());
  EXPECT_TRUE(records[1].dnsSuffix.empty());
  EXPECT_EQ(records[1].dnsServers.size(), 1u);
}

TEST(NetInterfaceEnumeration, UnconvertibleDnsServerEndsThatRecordsList) {
  NetMachine machine;
  machine.ethernet.friendlyName = L"Ethernet \u00e9";
  machine.ethernet.dnsServers = {{"10.1.0.53"}, {"10.1.0.54", 0, IpDadStatePreferred, 99}, {"10.1.0.55"}};
  machine.seed();
  LogCapture log;
  CNetInterface net;
  std::vector<NetInterfaceInfo> records;
  ASSERT_EQ(net.EnumerateInterfaces(records, true, true, true), 0);
  ASSERT_EQ(records.size(), 10u);
  ASSERT_EQ(records[0].dnsServers.size(), 1u);
  EXPECT_EQ(shown(records[0].dnsServers[0]), shownText("10.1.0.53"));
  std::vector<std::string> calls = log.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0], "E CNetInterface::EnumerateInterfaces CIPAddr " + LogCapture::codeText(IPADDR_ERROR_BAD_PARAMETER));
  // The friendly name in code page 1252.
  EXPECT_THAT(log.texts()[0], HasSubstr("Getting DNS server from Ethernet \xe9"));
}

TEST(NetInterfaceEnumeration, UnconvertibleAddressFailsButKeepsEarlierRecords) {
  NetMachine machine;
  machine.tunnel.unicast.push_back({"100.64.0.2", 10, IpDadStatePreferred, 99});
  machine.seed();
  LogCapture log;
  CNetInterface net;
  std::vector<NetInterfaceInfo> records;
  EXPECT_EQ(net.EnumerateInterfaces(records, false, true, true), IPADDR_ERROR_BAD_PARAMETER);
  EXPECT_THAT(addressesOf(records), ElementsAreArray(shownAll(join({kEthernetActive, {"100.64.0.1", "2001:db8:ffff::1"}}))));
  EXPECT_THAT(log.calls(), ElementsAre("E CNetInterface::EnumerateInterfaces CIPAddr::setIPAddress " +
                                       LogCapture::codeText(IPADDR_ERROR_BAD_PARAMETER)));
  EXPECT_EQ(testctl::liveHeapBlocks(), 0u);
}

TEST(NetInterfaceEnumeration, TruncatedSocketAddressIsRefusedNotRead) {
  NetMachine machine;
  machine.ethernet.unicast = {{"10.1.2.3", 24}, {"2001:db8::10", 64, IpDadStatePreferred, 0, 16}};
  testctl::seedAdapters({machine.ethernet});
  CNetInterface net;
  std::vector<NetInterfaceInfo> records;
  // An IPv6 entry whose length says it holds only 16 bytes is not read as 28.
  EXPECT_EQ(net.EnumerateInterfaces(records, false, true, true), IPADDR_ERROR_BAD_PARAMETER);
  EXPECT_THAT(addressesOf(records), ElementsAre(shownText("10.1.2.3")));
}

TEST(NetInterfaceEnumeration, PhysicalFlagIsAskedOncePerAdapter) {
  NetMachine machine;
  machine.seed();
  LogCapture log;
  CNetInterface net;
  std::vector<NetInterfaceInfo> records;
  ASSERT_EQ(net.EnumerateInterfaces(records, false, false, false), 0);
  EXPECT_EQ(testctl::callCount("GetIfEntry2"), 6u);
  EXPECT_THAT(log.calls(), ElementsAre("E CNetInterface::isPhysicalAdapter ::GetIfEntry2 1168"));
  EXPECT_TRUE(records.back().isPhysical);  // the unreadable adapter counts as physical
  EXPECT_EQ(PhysicalAdapterCache.at(machine.broken.luid), true);
  EXPECT_EQ(PhysicalAdapterCache.at(machine.virt.luid), false);

  ASSERT_EQ(net.EnumerateInterfaces(records, false, false, false), 0);
  EXPECT_EQ(testctl::callCount("GetIfEntry2"), 6u);
  EXPECT_TRUE(records.back().isPhysical);
}

// A physical adapter is a hardware interface with its connector present:
// either flag alone (a virtual switch port, an unplugged card) is not one.
TEST(NetInterfaceEnumeration, PhysicalTakesBothTheHardwareAndTheConnectorFlag) {
  struct Case {
    bool hardwareInterface;
    bool connectorPresent;
    bool physical;
  };
  const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "hardware " << c.hardwareInterface << ", connector " << c.connectorPresent);
    NetMachine machine;
    machine.ethernet.luid = freshLuid();  // not yet in the process-wide cache
    machine.ethernet.hardwareInterface = c.hardwareInterface;
    machine.ethernet.connectorPresent = c.connectorPresent;
    testctl::seedAdapters({machine.ethernet});
    CNetInterface net;
    std::vector<NetInterfaceInfo> records;
    ASSERT_EQ(net.EnumerateInterfaces(records, false, true, true), 0);
    ASSERT_FALSE(records.empty());
    for (const NetInterfaceInfo& record : records) EXPECT_EQ(record.isPhysical, c.physical);
    EXPECT_EQ(PhysicalAdapterCache.at(machine.ethernet.luid), c.physical);
  }
}

TEST(NetInterfaceEnumeration, ArmedInterfaceRowFailureCountsAsPhysical) {
  NetMachine machine;
  testctl::seedAdapters({machine.virt});
  testctl::armFault("GetIfEntry2", 1, ERROR_NOT_SUPPORTED);
  CNetInterface net;
  std::vector<NetInterfaceInfo> records;
  ASSERT_EQ(net.EnumerateInterfaces(records, false, true, true), 0);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(records[0].isPhysical);
}

TEST(NetInterfaceEnumeration, NamesOfPhysicalOrDhcpAdapters) {
  NetMachine machine;
  testctl::SeededAdapter unnamed;
  unnamed.name = "";
  unnamed.flags = IP_ADAPTER_DHCP_ENABLED;
  unnamed.luid = freshLuid();
  testctl::SeededAdapter nullName = unnamed;
  nullName.name = std::nullopt;
  nullName.luid = freshLuid();
  std::vector<testctl::SeededAdapter> adapters = machine.all();
  adapters.push_back(unnamed);
  adapters.push_back(nullName);
  testctl::seedAdapters(adapters);
  CNetInterface net;
  std::vector<std::string> names = {"stale"};
  ASSERT_EQ(net.GetPhysicalOrDhcpEnabledAdapterNames(names), 0);
  // DHCP, IPv6 stateful configuration, and the adapter that counts as physical.
  EXPECT_THAT(names, ElementsAre("{ETH}", "{TUN}", "{BROKEN}"));
}

TEST(NetInterfaceEnumeration, BaseGivesNoAdapterNamesOrDhcpServer) {
  struct Stub : CNetInterfaceBase {
    int GetGatewayAddress(const CIPAddr&, CIPAddr&) override { return 0; }
    int GetAssociatedIPMask(const CIPAddr&, CIPAddr&) override { return 0; }
    int GetConnectionName(const CIPAddr&, std::wstring&) override { return 0; }
    int EnumerateInterfaces(std::vector<NetInterfaceInfo>&, bool, bool, bool) override { return 0; }
  } base;
  std::vector<std::string> names;
  CIPAddr server;
  EXPECT_EQ(base.GetPhysicalOrDhcpEnabledAdapterNames(names), NETINTERFACE_ERROR_NOT_IMPLEMENTED);
  EXPECT_EQ(base.GetDhcpServerAddress(ip("10.1.2.3"), server), NETINTERFACE_ERROR_NOT_IMPLEMENTED);
}

TEST(NetInterfaceEnumeration, FormatPhysicalAddress) {
  struct Case {
    std::vector<BYTE> bytes;
    const wchar_t* text;
  };
  const std::vector<Case> cases = {
      {{}, L""},
      {{0x00}, L"00"},
      {{0x00, 0x1A, 0x2B}, L"00-1a-2b"},
      {{0x00, 0x0C, 0x29, 0xAB, 0xCD, 0xEF}, L"00-0c-29-ab-cd-ef"},
  };
  for (const Case& c : cases) {
    std::wstring text = L"stale";
    formatPhysicalAddress(c.bytes.data(), static_cast<ULONG>(c.bytes.size()), text);
    EXPECT_EQ(text, c.text);
  }
}

}  // namespace
