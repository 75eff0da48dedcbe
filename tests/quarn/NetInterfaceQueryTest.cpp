// The queries built on the enumeration, on the seeded machine and under a
// failing adapter list.
#include "vpn/Common/Utility/NetInterface_win.h"

#include "logging/ErrorNames.h"

#include "LogCapture.h"
#include "NetInterfaceMachine.h"
#include "testctl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

std::vector<std::string> shownList(const CIPAddrList& list) {
  std::vector<std::string> out;
  for (const CIPAddr& address : list.items()) out.push_back(shown(address));
  return out;
}

std::vector<std::string> shownTexts(std::initializer_list<const char*> texts) {
  std::vector<std::string> out;
  for (const char* text : texts) out.push_back(shownText(text));
  return out;
}

class NetInterfaceQuery : public testing::Test {
 protected:
  void SetUp() override { machine.seed(); }
  NetMachine machine;
  CNetInterface net;
};

TEST_F(NetInterfaceQuery, LoopbackOnlyMachine) {
  testctl::seedAdapters({machine.loopback});
  uint32_t index = 0;
  std::wstring name;
  ASSERT_EQ(net.GetLoopbackInfo(index, name), 0);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(name, L"Loopback Pseudo-Interface 1");
  CIPAddrList addresses;
  ASSERT_EQ(net.EnumerateInterfaceAddr(addresses), 0);
  EXPECT_EQ(addresses.size(), 0u);
}

TEST_F(NetInterfaceQuery, NoLoopbackAddressIsNotFound) {
  testctl::seedAdapters({machine.ethernet});
  uint32_t index = 7;
  std::wstring name;
  EXPECT_EQ(net.GetLoopbackInfo(index, name), NETINTERFACE_ERROR_IP_ADDRESS_NOT_FOUND);
}

TEST_F(NetInterfaceQuery, InterfaceAddressesAndPhysicalIndexes) {
  CIPAddrList addresses;
  addresses.add(ip("1.1.1.1"));
  ASSERT_EQ(net.EnumerateInterfaceAddr(addresses), 0);
  EXPECT_THAT(shownList(addresses),
              ElementsAre(shownText("10.1.2.3"), shownText("172.16.5.6"), shownText("2001:db8::10"),
                          shownText("fe80::10"), shownText("2001:db8::20"), shownText("100.64.0.1"),
                          shownText("2001:db8:ffff::1"), shownText("169.254.7.8"), shownText("fe80::41"),
                          shownText("10.5.5.5")));
  std::set<uint32_t> indexes = {99};
  ASSERT_EQ(net.EnumeratePhysicalInterfaceIndexes(indexes), 0);
  // Ethernet by both families, and the adapter whose row could not be read.
  EXPECT_THAT(indexes, ElementsAre(11u, 12u, 51u));
}

TEST_F(NetInterfaceQuery, ActiveInterfacesDropTunnelsAndIpv6LinkLocal) {
  std::vector<NetInterfaceInfo> records;
  ASSERT_EQ(net.EnumerateActiveInterfaces(records), 0);
  std::vector<std::string> shownRecords;
  for (const NetInterfaceInfo& record : records) shownRecords.push_back(shown(record.address));
  EXPECT_EQ(shownRecords, shownTexts({"10.1.2.3", "172.16.5.6", "2001:db8::10", "2001:db8::20", "169.254.7.8",
                                      "10.5.5.5"}));
  EXPECT_EQ(records[0].dnsSuffix, L"corp.example");
}

TEST_F(NetInterfaceQuery, AdapterAddressesByFamily) {
  struct Case {
    uint32_t ifIndex, family;
    std::vector<std::string> addresses;
  };
  const std::vector<Case> cases = {
      {11, 0, shownTexts({"10.1.2.3", "172.16.5.6"})},
      {12, 0, shownTexts({"2001:db8::10", "fe80::10", "2001:db8::20"})},
      {11, 1, shownTexts({"10.1.2.3", "172.16.5.6"})},
      {12, 1, {}},
      {12, 2, shownTexts({"2001:db8::10", "fe80::10", "2001:db8::20"})},
      {11, 2, {}},
      {11, 3, {}},
      {21, 0, {}},  // down
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "index " << c.ifIndex << " family " << c.family);
    CIPAddrList addresses;
    addresses.add(ip("1.1.1.1"));
    ASSERT_EQ(net.GetAdapterAddresses(c.ifIndex, c.family, addresses), 0);
    EXPECT_EQ(shownList(addresses), c.addresses);
  }
}

TEST_F(NetInterfaceQuery, IndexOfAnAddress) {
  struct Case {
    const char* address;
    int status;
    uint32_t index;
  };
  const std::vector<Case> cases = {
      {"10.1.2.3", 0, 11},
      {"2001:db8::10", 0, 12},
      {"2001:db8::30", 0, 12},  // tentative: the details walk every address of an up adapter
      {"192.168.9.9", NETINTERFACE_ERROR_INTERFACE_NOT_AVAILABLE, 0},
      {"10.200.0.1", NETINTERFACE_ERROR_INTERFACE_NOT_AVAILABLE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    LogCapture log;
    uint32_t index = 77;
    EXPECT_EQ(net.GetIndex(ip(c.address), index), c.status);
    EXPECT_EQ(index, c.index);
    EXPECT_THAT(log.calls(), IsEmpty());
  }
  // The base answers from the active enumeration.
  uint32_t index = 0;
  EXPECT_EQ(net.CNetInterfaceBase::GetIndex(ip("2001:db8::10"), index), 0);
  EXPECT_EQ(index, 12u);
  EXPECT_EQ(net.CNetInterfaceBase::GetIndex(ip("2001:db8::30"), index), NETINTERFACE_ERROR_INTERFACE_NOT_AVAILABLE);
}

TEST_F(NetInterfaceQuery, ValidInterfaces) {
  EXPECT_TRUE(net.IsValidInterface(ip("172.16.5.6")));
  EXPECT_FALSE(net.IsValidInterface(ip("192.168.9.9")));
  EXPECT_FALSE(net.IsValidInterface(ip("127.0.0.1")));

  CIPAddrFlags all = {{ip("10.1.2.3"), false}, {ip("fe80::41"), false}};
  EXPECT_TRUE(net.AreValidInterfaces(all));
  EXPECT_TRUE(all.at(ip("10.1.2.3")));
  EXPECT_TRUE(all.at(ip("fe80::41")));

  CIPAddrFlags some = {{ip("10.1.2.3"), false}, {ip("10.200.0.1"), true}};
  EXPECT_FALSE(net.AreValidInterfaces(some));
  EXPECT_TRUE(some.at(ip("10.1.2.3")));
  EXPECT_FALSE(some.at(ip("10.200.0.1")));
  // A missing address fails the whole map wherever it stands in it.
  CIPAddrFlags missingFirst = {{ip("10.0.0.9"), false}, {ip("10.1.2.3"), false}, {ip("172.16.5.6"), false}};
  EXPECT_FALSE(net.AreValidInterfaces(missingFirst));
  EXPECT_FALSE(missingFirst.at(ip("10.0.0.9")));
  EXPECT_TRUE(missingFirst.at(ip("172.16.5.6")));
}

TEST_F(NetInterfaceQuery, DnsServersOfTheSameFamily) {
  CIPAddrList servers;
  ASSERT_EQ(net.GetDnsServers(ip("10.1.2.3"), servers), 0);
  EXPECT_EQ(shownList(servers), shownTexts({"10.1.0.53"}));
  ASSERT_EQ(net.GetDnsServers(ip("2001:db8::10"), servers), 0);
  EXPECT_EQ(shownList(servers), shownTexts({"fd00::53"}));
  ASSERT_EQ(net.GetDnsServers(ip("10.200.0.1"), servers), 0);
  EXPECT_EQ(servers.size(), 0u);

  CIPAddrList locals;
  locals.add(ip("10.1.2.3"));
  locals.add(ip("2001:db8::10"));
  locals.add(ip("10.5.5.5"));
  ASSERT_EQ(net.GetDnsServers(locals, servers), 0);
  EXPECT_EQ(shownList(servers), shownTexts({"10.1.0.53", "fd00::53"}));
}

TEST_F(NetInterfaceQuery, SharedDnsServerIsListedOnce) {
  machine.virt.dnsServers = {{"10.1.0.53"}, {"10.9.0.53"}};
  machine.seed();
  CIPAddrList locals;
  locals.add(ip("10.1.2.3"));
  locals.add(ip("172.16.5.6"));
  locals.add(ip("169.254.7.8"));
  CIPAddrList servers;
  LogCapture log;
  ASSERT_EQ(net.GetDnsServers(locals, servers), 0);
  EXPECT_EQ(shownList(servers), shownTexts({"10.1.0.53", "10.9.0.53"}));
  // The repeat is no failure: only the unreadable interface row is logged.
  EXPECT_THAT(log.calls(), ElementsAre("E CNetInterface::isPhysicalAdapter ::GetIfEntry2 1168"));
}

// Two adapters that hold the same address: the address form takes the
// servers of the first record with that address only.
TEST_F(NetInterfaceQuery, DnsServersOfAnAddressComeFromItsFirstRecord) {
  machine.virt.unicast = {{"10.1.2.3", 24}};
  machine.virt.dnsServers = {{"10.9.0.53"}};
  machine.seed();
  CIPAddrList servers;
  ASSERT_EQ(net.GetDnsServers(ip("10.1.2.3"), servers), 0);
  EXPECT_EQ(shownList(servers), shownTexts({"10.1.0.53"}));
}

// Each query under a failing GetAdaptersAddresses: its own code and the
// name under which it logs the failed enumeration.
TEST_F(NetInterfaceQuery, FailedAdapterListReachesEveryQuery) {
  const std::string failed = LogCapture::codeText(NETINTERFACE_ERROR_GETADAPTERSADDRESSES_FAILED);
  struct Case {
    const char* query;
    std::function<int(CNetInterface&)> run;
    int status;
    std::string lastLine;
  };
  const std::vector<Case> cases = {
      {"EnumerateInterfaceAddr",
       [](CNetInterface& n) {
         CIPAddrList out;
         out.add(ip("1.1.1.1"));
         int status = n.EnumerateInterfaceAddr(out);
         EXPECT_EQ(out.size(), 0u);
         return status;
       },
       NETINTERFACE_ERROR_GETADAPTERSADDRESSES_FAILED,
       "E CNetInterfaceBase::EnumerateInterfaceAddr CNetInterfaceBase::EnumerateInterfaces " + failed},
      {"EnumeratePhysicalInterfaceIndexes",
       [](CNetInterface& n) {
         std::set<uint32_t> out = {5};
         int status = n.EnumeratePhysicalInterfaceIndexes(out);
         EXPECT_TRUE(out.empty());
         return status;
       },
       NETINTERFACE_ERROR_GETADAPTERSADDRESSES_FAILED,
       "E CNetInterfaceBase::EnumeratePhysicalInterfaceIndexes CNetInterface::EnumerateInterfaces " + failed},
      {"GetDnsServers(list)",
       [](CNetInterface& n) {
         CIPAddrList locals, out;
         locals.add(ip("10.1.2.3"));
         return n.GetDnsServers(locals, out);
       },
       NETINTERFACE_ERROR_GETADAPTERSADDRESSES_FAILED,
       "E CNetInterfaceBase::GetDnsServers CNetInterfaceBase::EnumerateInterfaces " + failed},
      {"GetDnsServers(addr)",
       [](CNetInterface& n) {
         CIPAddrList out;
         return n.GetDnsServers(ip("10.1.2.3"), out);
       },
       NETINTERFACE_ERROR_IF_ENUM_FAILED,
       "E CNetInterfaceBase::GetDnsServers CNetInterfaceBase::EnumerateInterfaces " + failed},
      {"IsValidInterface", [](CNetInterface& n) { return n.IsValidInterface(ip("10.1.2.3")) ? 1 : 0; }, 0,
       "E CNetInterfaceBase::IsValidInterface CNetInterfaceBase::EnumerateInterfaces " + failed},
      {"AreValidInterfaces",
       [](CNetInterface& n) {
         CIPAddrFlags flags = {{ip("10.1.2.3"), true}, {ip("fe80::41"), true}};
         bool all = n.AreValidInterfaces(flags);
         EXPECT_FALSE(flags.at(ip("10.1.2.3")));
         EXPECT_FALSE(flags.at(ip("fe80::41")));
         return all ? 1 : 0;
       },
       0, "E CNetInterfaceBase::AreValidInterfaces CNetInterfaceBase::EnumerateInterfaces " + failed},
      {"GetAdapterAddresses",
       [](CNetInterface& n) {
         CIPAddrList out;
         return n.GetAdapterAddresses(11, 0, out);
       },
       NETINTERFACE_ERROR_GETADAPTERSADDRESSES_FAILED,
       "E CNetInterfaceBase::GetAdapterAddresses CNetInterfaceBase::EnumerateInterfaces " + failed},
      {"GetIndex (base)",
       [](CNetInterface& n) {
         uint32_t index = 0;
         return n.CNetInterfaceBase::GetIndex(ip("10.1.2.3"), index);
       },
       NETINTERFACE_ERROR_GETADAPTERSADDRESSES_FAILED,
       "E CNetInterfaceBase::GetIndex CNetInterfaceBase::EnumerateInterfaces " + failed},
      {"GetLoopbackInfo",
       [](CNetInterface& n) {
         uint32_t index = 0;
         std::wstring name;
         return n.GetLoopbackInfo(index, name);
       },
       NETINTERFACE_ERROR_GETADAPTERSADDRESSES_FAILED,
       "E CNetInterfaceBase::GetLoopbackInfo CNetInterface::getInterfaces " + failed},
      {"EnumerateActiveInterfaces",
       [](CNetInterface& n) {
         std::vector<NetInterfaceInfo> out(2);
         int status = n.EnumerateActiveInterfaces(out);
         EXPECT_EQ(out.size(), 2u);  // left as it was
         return status;
       },
       NETINTERFACE_ERROR_GETADAPTERSADDRESSES_FAILED,
       "E CNetInterfaceBase::EnumerateActiveInterfaces CNetInterface::EnumerateInterfaces " + failed},
      {"GetPhysicalOrDhcpEnabledAdapterNames",
       [](CNetInterface& n) {
         std::vector<std::string> out = {"stale"};
         int status = n.GetPhysicalOrDhcpEnabledAdapterNames(out);
         EXPECT_TRUE(out.empty());
         return status;
       },
       NETINTERFACE_ERROR_GETADAPTERSADDRESSES_FAILED,
       "E CNetInterface::GetPhysicalOrDhcpEnabledAdapterNames CNetInterface::GetAdaptersAddrs " + failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    testctl::armFault("GetAdaptersAddresses", 1, ERROR_NOT_ENOUGH_MEMORY);
    LogCapture log;
    CNetInterface fresh;
    EXPECT_EQ(c.run(fresh), c.status);
    std::vector<std::string> calls = log.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "E CNetInterface::getAdaptersAddrsInternal ::GetAdaptersAddresses 8");
    EXPECT_EQ(calls.back(), c.lastLine);
    EXPECT_EQ(testctl::liveHeapBlocks(), 0u);
  }
}

}  // namespace
