// A small seeded machine for the network-interface tests: loopback, a
// physical Ethernet adapter with several address states, a down adapter, a
// tunnel, a virtual adapter and one whose interface row cannot be read.
#pragma once

#include "vpn/Common/Utility/ipaddr.h"

#include "testctl.h"

#include <string>
#include <vector>

// The text of an address as built from its bytes, so that addresses parsed
// from text and read from a list compare alike.
inline std::string shown(const CIPAddr& address) {
  CIPAddr copy;
  copy.setIPAddress(address.getAddressBytes(), address.isIPv6Address() ? 16 : 4);
  return copy.getIPAddrStr();
}

inline CIPAddr ip(const char* text) {
  CIPAddr address;
  address.setIPAddress(text);
  return address;
}

inline std::string shownText(const char* text) { return shown(ip(text)); }

// The interface-row cache outlives a test: every machine gets LUIDs no
// other machine of the binary uses.
inline ULONG64 freshLuid() {
  static ULONG64 next = 0x0006000001000000ull;
  return next += 0x100;
}

struct NetMachine {
  testctl::SeededAdapter loopback, ethernet, down, tunnel, virt, broken;

  NetMachine() {
    loopback.name = "{LOOP}";
    loopback.friendlyName = L"Loopback Pseudo-Interface 1";
    loopback.type = IF_TYPE_SOFTWARE_LOOPBACK;
    loopback.ifIndex = 1;
    loopback.ipv6IfIndex = 1;
    loopback.luid = freshLuid();
    loopback.unicast = {{"127.0.0.1", 8}, {"::1", 128}};

    ethernet.name = "{ETH}";
    ethernet.friendlyName = L"Ethernet";
    ethernet.dnsSuffix = L"corp.example";
    ethernet.physicalAddress = {0x00, 0x0C, 0x29, 0xAB, 0xCD, 0xEF};
    ethernet.ifIndex = 11;
    ethernet.ipv6IfIndex = 12;
    ethernet.flags = IP_ADAPTER_DHCP_ENABLED;
    ethernet.mtu = 1492;
    ethernet.transmitLinkSpeed = 1000000000;
    ethernet.receiveLinkSpeed = 100000000;
    ethernet.luid = freshLuid();
    ethernet.ipv4Metric = 25;
    ethernet.ipv6Metric = 35;
    ethernet.dhcpv4Server = "10.1.0.1";
    ethernet.dhcpv6Server = "fd00::547";
    ethernet.unicast = {{"10.1.2.3", 24},
                        {"172.16.5.6", 16},
                        {"2001:db8::10", 64},
                        {"fe80::10", 64},
                        {"2001:db8::20", 64, IpDadStateDeprecated},
                        {"fe80::20", 64, IpDadStateDeprecated},
                        {"2001:db8::30", 64, IpDadStateTentative}};
    ethernet.dnsServers = {{"10.1.0.53"}, {"fd00::53"}};
    ethernet.gateways = {{"10.1.0.254"}, {"172.16.0.1"}, {"fe80::1"}};

    down.name = "{DOWN}";
    down.friendlyName = L"Ethernet 2";
    down.operStatus = IfOperStatusDown;
    down.ifIndex = 21;
    down.ipv6IfIndex = 21;
    down.flags = IP_ADAPTER_DHCP_ENABLED;
    down.luid = freshLuid();
    down.unicast = {{"192.168.9.9", 24}};

    tunnel.name = "{TUN}";
    tunnel.friendlyName = L"Tunnel";
    tunnel.type = IF_TYPE_TUNNEL;
    tunnel.tunnelType = TUNNEL_TYPE_TEREDO;
    tunnel.ifIndex = 31;
    tunnel.ipv6IfIndex = 32;
    tunnel.flags = IP_ADAPTER_IPV6_OTHER_STATEFUL_CONFIG;
    tunnel.luid = freshLuid();
    tunnel.hardwareInterface = false;
    tunnel.unicast = {{"100.64.0.1", 10}, {"2001:db8:ffff::1", 64}};

    virt.name = "{VIRT}";
    virt.friendlyName = L"Virtual";
    virt.ifIndex = 41;
    virt.ipv6IfIndex = 42;
    virt.luid = freshLuid();
    virt.hardwareInterface = false;
    virt.unicast = {{"169.254.7.8", 16}, {"fe80::41", 64}};

    broken.name = "{BROKEN}";
    broken.friendlyName = L"Unreadable";
    broken.ifIndex = 51;
    broken.ipv6IfIndex = 52;
    broken.luid = freshLuid();
    broken.ifEntryError = 1168;  // ERROR_NOT_FOUND
    broken.unicast = {{"10.5.5.5", 24}};
  }

  std::vector<testctl::SeededAdapter> all() const { return {loopback, ethernet, down, tunnel, virt, broken}; }
  void seed() const { testctl::seedAdapters(all()); }
};
