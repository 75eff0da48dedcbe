// Per-address adapter details by kind, before and since Vista, and the
// legacy IPv4 list they fall back on.
#include "vpn/Common/Utility/NetInterface_win.h"

#include "logging/ErrorNames.h"

#include "LogCapture.h"
#include "NetInterfaceMachine.h"
#include "testctl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

std::string narrow(const std::wstring& wide) { return std::string(wide.begin(), wide.end()); }

// The one field a kind fills, as text.
std::string field(AdapterDetails& details, int kind) {
  switch (kind) {
    case ADAPTER_INFO_INDEX:
      return std::to_string(details.index);
    case ADAPTER_INFO_ADAPTER_NAME:
      return narrow(details.adapterName);
    case ADAPTER_INFO_FRIENDLY_NAME:
      return narrow(details.friendlyName);
    case ADAPTER_INFO_PHYSICAL_ADDRESS: {
      std::string out;
      char hex[4];
      for (unsigned char byte : details.physicalAddress) {
        std::snprintf(hex, sizeof hex, "%02x", byte);
        out += hex;
      }
      return out;
    }
    case ADAPTER_INFO_LINK_SPEEDS:
      return std::to_string(details.transmitLinkSpeed) + "/" + std::to_string(details.receiveLinkSpeed);
    case ADAPTER_INFO_MTU:
      return std::to_string(details.mtu);
    case ADAPTER_INFO_DHCP_SERVER:
      return shown(details.dhcpServer);
    case ADAPTER_INFO_GATEWAY:
      return shown(details.gateway);
    default:
      return shown(details.netmask);
  }
}

struct KindCase {
  const char* address;
  AdapterInfoType kind;
  int status;
  std::string value;  // of the kind's field
};

// Checks the kind's field and that every other field kept its default.
void expectDetails(CNetInterface& net, const KindCase& c) {
  SCOPED_TRACE(testing::Message() << c.address << " kind " << c.kind);
  AdapterDetails details;
  EXPECT_EQ(net.getAdapterInfo(ip(c.address), c.kind, details), c.status);
  EXPECT_EQ(field(details, c.kind), c.value);
  AdapterDetails untouched;
  for (int other = 0; other <= ADAPTER_INFO_NETMASK; ++other)
    if (other != c.kind) {
      EXPECT_EQ(field(details, other), field(untouched, other)) << "kind " << other;
    }
}

const std::string kNone = shown(CIPAddr());
const int kNotAvailable = NETINTERFACE_ERROR_INTERFACE_NOT_AVAILABLE;

TEST(NetInterfaceDetails, ByKind) {
  NetMachine machine;
  machine.virt.dhcpv4Server = "10.9.0.1";  // without the DHCP flag it is not reported
  machine.seed();
  const std::vector<KindCase> cases = {
      {"10.1.2.3", ADAPTER_INFO_INDEX, 0, "11"},
      {"fe80::10", ADAPTER_INFO_INDEX, 0, "12"},
      {"192.168.9.9", ADAPTER_INFO_INDEX, kNotAvailable, "0"},
      {"10.1.2.3", ADAPTER_INFO_ADAPTER_NAME, 0, "{ETH}"},
      {"10.1.2.3", ADAPTER_INFO_FRIENDLY_NAME, 0, "Ethernet"},
      {"10.1.2.3", ADAPTER_INFO_PHYSICAL_ADDRESS, 0, "000c29abcdef"},
      {"10.1.2.3", ADAPTER_INFO_LINK_SPEEDS, 0, "1000000000/100000000"},
      {"10.1.2.3", ADAPTER_INFO_MTU, 0, "1492"},
      {"10.1.2.3", ADAPTER_INFO_DHCP_SERVER, 0, shownText("10.1.0.1")},
      {"2001:db8::10", ADAPTER_INFO_DHCP_SERVER, 0, shownText("fd00::547")},
      {"169.254.7.8", ADAPTER_INFO_DHCP_SERVER, 0, kNone},
      {"10.1.2.3", ADAPTER_INFO_GATEWAY, 0, shownText("10.1.0.254")},
      {"172.16.5.6", ADAPTER_INFO_GATEWAY, 0, shownText("172.16.0.1")},
      {"2001:db8::10", ADAPTER_INFO_GATEWAY, 0, shownText("fe80::1")},  // same position
      {"fe80::10", ADAPTER_INFO_GATEWAY, 0, shownText("fe80::1")},      // first of the family
      {"10.1.2.3", ADAPTER_INFO_NETMASK, 0, shownText("255.255.255.0")},
      {"172.16.5.6", ADAPTER_INFO_NETMASK, 0, shownText("255.255.0.0")},
      {"2001:db8::10", ADAPTER_INFO_NETMASK, 0, shownText("ffff:ffff:ffff:ffff::")},
      {"192.168.9.9", ADAPTER_INFO_NETMASK, kNotAvailable, kNone},
      {"10.200.0.1", ADAPTER_INFO_MTU, kNotAvailable, "0"},
  };
  CNetInterface net;
  for (const KindCase& c : cases) expectDetails(net, c);
}

TEST(NetInterfaceDetails, ListFlagsFollowTheKind) {
  NetMachine machine;
  machine.seed();
  CNetInterface net;
  for (int kind = 0; kind <= ADAPTER_INFO_NETMASK; ++kind) {
    AdapterDetails details;
    net.getAdapterInfo(ip("10.1.2.3"), static_cast<AdapterInfoType>(kind), details);
  }
  EXPECT_THAT(testctl::adapterAddressCalls(), ElementsAre(0u, 0u, 0u, 0u, 0u, 0u, 0u, 0x80u, 0x10u));
}

TEST(NetInterfaceDetails, PhysicalAddressKeepsZeroBytesAndItsArray) {
  NetMachine machine;
  machine.ethernet.physicalAddress = {0x00, 0x00, 0x5E, 0x00, 0x53, 0x01, 0x00, 0x02};
  machine.ethernet.physicalAddressLength = 64;  // more than the array holds
  machine.seed();
  CNetInterface net;
  expectDetails(net, {"10.1.2.3", ADAPTER_INFO_PHYSICAL_ADDRESS, 0, "00005e0053010002"});
}

TEST(NetInterfaceDetails, GatewayFallbacks) {
  struct Case {
    std::vector<testctl::SeededAddress> gateways;
    const char* address;
    std::string gateway;
  };
  const std::vector<Case> cases = {
      {{{"10.1.0.254"}}, "172.16.5.6", shownText("10.1.0.254")},  // only G1
      // Position 1 is of the other family: the first non-zero IPv4 gateway.
      {{{"0.0.0.0"}, {"fe80::1"}, {""}, {"10.1.0.9"}}, "172.16.5.6", shownText("10.1.0.9")},
      {{{"fe80::1"}}, "10.1.2.3", kNone},
      {{}, "10.1.2.3", kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    NetMachine machine;
    machine.ethernet.gateways = c.gateways;
    machine.seed();
    CNetInterface net;
    CIPAddr gateway = ip("1.2.3.4");
    EXPECT_EQ(net.GetGatewayAddress(ip(c.address), gateway), 0);
    EXPECT_EQ(shown(gateway), c.gateway);
  }
}

TEST(NetInterfaceDetails, UnconvertibleGatewayFailsTheQuery) {
  NetMachine machine;
  machine.ethernet.gateways = {{"fe80::1"}, {"10.1.0.7", 0, IpDadStatePreferred, 0, 4}};  // IPv4 but too short
  machine.seed();
  LogCapture log;
  CNetInterface net;
  CIPAddr gateway = ip("1.2.3.4");
  EXPECT_EQ(net.GetGatewayAddress(ip("10.1.2.3"), gateway), IPADDR_ERROR_BAD_PARAMETER);
  EXPECT_EQ(shown(gateway), kNone);
  const std::string code = LogCapture::codeText(IPADDR_ERROR_BAD_PARAMETER);
  EXPECT_THAT(log.calls(), testing::IsSupersetOf({"E CNetInterface::getAdapterInfo CIPAddr " + code,
                                                  "E CNetInterface::GetGatewayAddress CNetInterface::getAdapterInfo " +
                                                      code}));
}

TEST(NetInterfaceDetails, UnconvertibleListEntriesFailTheDetails) {
  const std::string code = LogCapture::codeText(IPADDR_ERROR_BAD_PARAMETER);
  {
    NetMachine machine;
    machine.ethernet.unicast.insert(machine.ethernet.unicast.begin(), {"10.1.2.2", 24, IpDadStatePreferred, 99});
    machine.seed();
    LogCapture log;
    CNetInterface net;
    AdapterDetails details;
    EXPECT_EQ(net.getAdapterInfo(ip("10.1.2.3"), ADAPTER_INFO_MTU, details), IPADDR_ERROR_BAD_PARAMETER);
    EXPECT_THAT(log.calls(), ElementsAre("E CNetInterface::getAdapterInfo CIPAddr " + code));
  }
  {
    NetMachine machine;
    machine.ethernet.dhcpServerFamily = 99;
    machine.seed();
    LogCapture log;
    CNetInterface net;
    CIPAddr dhcp = ip("1.2.3.4");
    EXPECT_EQ(net.GetDhcpServerAddress(ip("10.1.2.3"), dhcp), IPADDR_ERROR_BAD_PARAMETER);
    EXPECT_EQ(shown(dhcp), kNone);
    EXPECT_THAT(log.calls(),
                ElementsAre("E CNetInterface::getAdapterInfo CIPAddr::setIPAddress " + code,
                            "E CNetInterface::GetDhcpServerAddress CNetInterface::getAdapterInfo " + code));
  }
}

TEST(NetInterfaceDetails, UnconvertibleLegacyTextFailsTheDetails) {
  NetMachine machine;
  machine.ethernet.dhcpv4Server = "10.1.0.300";
  machine.ethernet.gateways = {{"10.1.0.256"}};
  machine.seed();
  CNetInterface net;
  for (AdapterInfoType kind : {ADAPTER_INFO_DHCP_SERVER, ADAPTER_INFO_GATEWAY}) {
    SCOPED_TRACE(kind);
    LogCapture log;
    AdapterDetails details;
    int status = net.getAdapterInfoLegacy(ip("10.1.2.3"), kind, details);
    EXPECT_NE(status, 0);
    std::vector<std::string> calls = log.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "E CNetInterface::getAdapterInfoLegacy CIPAddr::setIPAddress " + LogCapture::codeText(status));
  }
  EXPECT_EQ(testctl::liveHeapBlocks(), 0u);
}

TEST(NetInterfaceDetails, LegacyGatewayFailureOtherThanIpv6IsLogged) {
  NetMachine machine;
  machine.seed();
  testctl::setOsVersion(5, 2, 0);
  LogCapture log;
  CNetInterface net;
  CIPAddr gateway;
  // The loopback address is on an up adapter, but the legacy list leaves the loopback out.
  EXPECT_EQ(net.GetGatewayAddress(ip("127.0.0.1"), gateway), kNotAvailable);
  const std::string code = LogCapture::codeText(kNotAvailable);
  EXPECT_THAT(log.calls(), ElementsAre("E CNetInterface::getAdapterInfo CNetInterface::getAdapterInfoLegacy " + code,
                                       "E CNetInterface::GetGatewayAddress CNetInterface::getAdapterInfo " + code));
}

TEST(NetInterfaceDetails, OverridesResetTheirOutputAndLogFailures) {
  NetMachine machine;
  machine.seed();
  CNetInterface net;
  const std::string code = LogCapture::codeText(kNotAvailable);
  {
    LogCapture log;
    std::wstring name = L"stale";
    EXPECT_EQ(net.GetConnectionName(ip("192.168.9.9"), name), kNotAvailable);
    EXPECT_TRUE(name.empty());
    CIPAddr mask = ip("1.2.3.4"), dhcp = ip("1.2.3.4"), gateway = ip("1.2.3.4");
    EXPECT_EQ(net.GetAssociatedIPMask(ip("192.168.9.9"), mask), kNotAvailable);
    EXPECT_EQ(net.GetDhcpServerAddress(ip("192.168.9.9"), dhcp), kNotAvailable);
    EXPECT_EQ(net.GetGatewayAddress(ip("192.168.9.9"), gateway), kNotAvailable);
    EXPECT_EQ(shown(mask), kNone);
    EXPECT_EQ(shown(dhcp), kNone);
    EXPECT_EQ(shown(gateway), kNone);
    EXPECT_THAT(log.calls(),
                ElementsAre("E CNetInterface::GetConnectionName CNetInterface::getAdapterInfo " + code,
                            "E CNetInterface::GetAssociatedIPMask CNetInterface::getAdapterInfo " + code,
                            "E CNetInterface::GetDhcpServerAddress CNetInterface::getAdapterInfo " + code,
                            "E CNetInterface::GetGatewayAddress CNetInterface::getAdapterInfo " + code));
  }
  std::wstring name;
  CIPAddr mask, dhcp, gateway;
  EXPECT_EQ(net.GetConnectionName(ip("2001:db8::10"), name), 0);
  EXPECT_EQ(net.GetAssociatedIPMask(ip("10.1.2.3"), mask), 0);
  EXPECT_EQ(net.GetDhcpServerAddress(ip("10.1.2.3"), dhcp), 0);
  EXPECT_EQ(net.GetGatewayAddress(ip("172.16.5.6"), gateway), 0);
  EXPECT_EQ(name, L"Ethernet");
  EXPECT_EQ(shown(mask), shownText("255.255.255.0"));
  EXPECT_EQ(shown(dhcp), shownText("10.1.0.1"));
  EXPECT_EQ(shown(gateway), shownText("172.16.0.1"));
}

TEST(NetInterfaceDetails, BeforeVistaTheLegacyListAnswers) {
  NetMachine machine;
  machine.seed();
  testctl::setOsVersion(5, 1, 3);
  const std::vector<KindCase> cases = {
      {"10.1.2.3", ADAPTER_INFO_INDEX, 0, "11"},
      {"10.1.2.3", ADAPTER_INFO_LINK_SPEEDS, NETINTERFACE_ERROR_NOT_IMPLEMENTED, "0/0"},
      {"10.1.2.3", ADAPTER_INFO_DHCP_SERVER, 0, shownText("10.1.0.1")},
      {"10.1.2.3", ADAPTER_INFO_GATEWAY, 0, shownText("10.1.0.254")},
      {"172.16.5.6", ADAPTER_INFO_GATEWAY, 0, shownText("172.16.0.1")},
      {"172.16.5.6", ADAPTER_INFO_NETMASK, 0, shownText("255.255.0.0")},
      {"2001:db8::10", ADAPTER_INFO_GATEWAY, NETINTERFACE_ERROR_IPV6_NOT_SUPPORTED, kNone},
  };
  CNetInterface net;
  LogCapture log;
  for (const KindCase& c : cases) expectDetails(net, c);
  EXPECT_THAT(log.calls(), IsEmpty());
  EXPECT_THAT(testctl::adapterAddressCalls(), ElementsAre(0u, 0u, 0u, 0u, 0u, 0u, 0u));

  // The gateway override stays silent on IPv6; DHCP logs the legacy refusal.
  CIPAddr gateway, dhcp;
  EXPECT_EQ(net.GetGatewayAddress(ip("2001:db8::10"), gateway), NETINTERFACE_ERROR_IPV6_NOT_SUPPORTED);
  EXPECT_THAT(log.calls(), IsEmpty());
  EXPECT_EQ(net.GetDhcpServerAddress(ip("2001:db8::10"), dhcp), NETINTERFACE_ERROR_IPV6_NOT_SUPPORTED);
  const std::string code = LogCapture::codeText(NETINTERFACE_ERROR_IPV6_NOT_SUPPORTED);
  EXPECT_THAT(log.calls(), ElementsAre("E CNetInterface::getAdapterInfo CNetInterface::getAdapterInfoLegacy " + code,
                                       "E CNetInterface::GetDhcpServerAddress CNetInterface::getAdapterInfo " + code));
}

TEST(NetInterfaceDetails, LegacyListByKind) {
  NetMachine machine;
  machine.broken.dhcpv4Server = "10.5.0.1";  // a server known, but DHCP not enabled
  machine.seed();
  CNetInterface net;
  const std::vector<KindCase> cases = {
      // The legacy list cannot answer kinds 0, 2, 4 and 5.
      {"10.1.2.3", ADAPTER_INFO_INDEX, NETINTERFACE_ERROR_NOT_IMPLEMENTED, "0"},
      {"10.1.2.3", ADAPTER_INFO_FRIENDLY_NAME, NETINTERFACE_ERROR_NOT_IMPLEMENTED, ""},
      {"10.1.2.3", ADAPTER_INFO_LINK_SPEEDS, NETINTERFACE_ERROR_NOT_IMPLEMENTED, "0/0"},
      {"10.1.2.3", ADAPTER_INFO_MTU, NETINTERFACE_ERROR_NOT_IMPLEMENTED, "0"},
      {"10.1.2.3", ADAPTER_INFO_ADAPTER_NAME, 0, "{ETH}"},
      {"10.1.2.3", ADAPTER_INFO_PHYSICAL_ADDRESS, 0, "000c29abcdef"},
      {"10.1.2.3", ADAPTER_INFO_DHCP_SERVER, 0, shownText("10.1.0.1")},
      {"10.5.5.5", ADAPTER_INFO_DHCP_SERVER, 0, kNone},  // DHCP not enabled
      {"10.1.2.3", ADAPTER_INFO_NETMASK, 0, shownText("255.255.255.0")},
      {"172.16.5.6", ADAPTER_INFO_GATEWAY, 0, shownText("172.16.0.1")},
      {"10.5.5.5", ADAPTER_INFO_GATEWAY, 0, kNone},
      {"127.0.0.1", ADAPTER_INFO_INDEX, kNotAvailable, "0"},  // the legacy list has no loopback
      {"10.200.0.1", ADAPTER_INFO_INDEX, kNotAvailable, "0"},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.address << " kind " << c.kind);
    AdapterDetails details;
    EXPECT_EQ(net.getAdapterInfoLegacy(ip(c.address), c.kind, details), c.status);
    EXPECT_EQ(field(details, c.kind), c.value);
  }
  unsigned infoCalls = testctl::callCount("GetAdaptersInfo");
  AdapterDetails details;
  EXPECT_EQ(net.getAdapterInfoLegacy(ip("2001:db8::10"), ADAPTER_INFO_INDEX, details),
            NETINTERFACE_ERROR_IPV6_NOT_SUPPORTED);
  EXPECT_EQ(testctl::callCount("GetAdaptersInfo"), infoCalls);
  EXPECT_EQ(testctl::liveHeapBlocks(), 0u);
  EXPECT_EQ(testctl::unzeroedHeapFrees(), 0u);
}

TEST(NetInterfaceDetails, FailedListFallsBackToLegacyAtWarning) {
  NetMachine machine;
  machine.seed();
  testctl::armFault("GetAdaptersAddresses", 1, ERROR_NOT_SUPPORTED);
  LogCapture log;
  CNetInterface net;
  CIPAddr gateway;
  EXPECT_EQ(net.GetGatewayAddress(ip("172.16.5.6"), gateway), 0);
  EXPECT_EQ(shown(gateway), shownText("172.16.0.1"));
  const std::string failed = LogCapture::codeText(NETINTERFACE_ERROR_GETADAPTERSADDRESSES_FAILED);
  EXPECT_THAT(log.calls(), ElementsAre("E CNetInterface::getAdaptersAddrsInternal ::GetAdaptersAddresses 50",
                                       "E CNetInterface::GetAdaptersAddrs CNetInterface::getAdaptersAddrsInternal " +
                                           failed,
                                       "W CNetInterface::getAdapterInfo CNetInterface::GetAdaptersAddrs " + failed));
}

// Without the adapter-address list, the index and the connection name have
// no answer: a failure, not a success with nothing filled in.
TEST(NetInterfaceDetails, FailedListLeavesIndexAndNameUnanswered) {
  NetMachine machine;
  machine.seed();
  CNetInterface net;
  const int unanswered = NETINTERFACE_ERROR_NOT_IMPLEMENTED;
  const std::string failed = LogCapture::codeText(NETINTERFACE_ERROR_GETADAPTERSADDRESSES_FAILED);
  const std::vector<std::string> fallback = {
      "E CNetInterface::getAdaptersAddrsInternal ::GetAdaptersAddresses 50",
      "E CNetInterface::GetAdaptersAddrs CNetInterface::getAdaptersAddrsInternal " + failed,
      "W CNetInterface::getAdapterInfo CNetInterface::GetAdaptersAddrs " + failed};
  {
    testctl::armFault("GetAdaptersAddresses", 1, ERROR_NOT_SUPPORTED);
    LogCapture log;
    uint32_t index = 99;
    EXPECT_EQ(net.GetIndex(ip("10.1.2.3"), index), unanswered);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(log.calls(), fallback) << "GetIndex itself logs nothing";
  }
  {
    testctl::armFault("GetAdaptersAddresses", 1, ERROR_NOT_SUPPORTED);
    LogCapture log;
    std::wstring name = L"stale";
    EXPECT_EQ(net.GetConnectionName(ip("10.1.2.3"), name), unanswered);
    EXPECT_TRUE(name.empty());
    std::vector<std::string> expected = fallback;
    expected.push_back("E CNetInterface::GetConnectionName CNetInterface::getAdapterInfo " +
                       LogCapture::codeText(unanswered));
    EXPECT_EQ(log.calls(), expected);
  }
  for (AdapterInfoType kind : {ADAPTER_INFO_LINK_SPEEDS, ADAPTER_INFO_MTU}) {
    testctl::armFault("GetAdaptersAddresses", 1, ERROR_NOT_SUPPORTED);
    expectDetails(net, {"10.1.2.3", kind, unanswered, kind == ADAPTER_INFO_MTU ? "0" : "0/0"});
  }
  // What the legacy list holds it still answers.
  testctl::armFault("GetAdaptersAddresses", 1, ERROR_NOT_SUPPORTED);
  expectDetails(net, {"10.1.2.3", ADAPTER_INFO_ADAPTER_NAME, 0, "{ETH}"});
  EXPECT_EQ(testctl::liveHeapBlocks(), 0u);
}

TEST(NetInterfaceDetails, LegacyListFailureIsLogged) {
  NetMachine machine;
  machine.seed();
  testctl::setOsVersion(5, 1, 3);
  testctl::armFault("GetAdaptersInfo", 1, ERROR_NO_DATA);
  LogCapture log;
  CNetInterface net;
  CIPAddr mask = ip("1.2.3.4");
  const int failed = NETINTERFACE_ERROR_GETADAPTERINFO_FAILED;
  EXPECT_EQ(net.GetAssociatedIPMask(ip("10.1.2.3"), mask), failed);
  const std::string code = LogCapture::codeText(failed);
  EXPECT_THAT(log.calls(),
              ElementsAre("E CNetInterface::getAdaptersInfo ::GetAdaptersInfo 232",
                          "E CNetInterface::getAdapterInfoLegacy CNetInterface::getAdaptersInfo " + code,
                          "E CNetInterface::getAdapterInfo CNetInterface::getAdapterInfoLegacy " + code,
                          "E CNetInterface::GetAssociatedIPMask CNetInterface::getAdapterInfo " + code));
  EXPECT_EQ(testctl::liveHeapBlocks(), 0u);
}

}  // namespace
