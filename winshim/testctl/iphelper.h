#pragma once

#include <iphlpapi.h>

#include <optional>
#include <string>
#include <vector>

namespace testctl {

// One address entry of an adapter. An empty text gives an entry without a
// socket address; a non-zero `family` overrides the one the text implies
// (an unsupported family, for example).
struct SeededAddress {
  std::string text;
  ULONG prefixLength = 0;
  IP_DAD_STATE dadState = IpDadStatePreferred;
  ADDRESS_FAMILY family = 0;
  INT socketAddressLength = 0;  // non-zero: overrides the length field
};

struct SeededAdapter {
  std::optional<std::string> name;  // nullopt: a null AdapterName
  std::optional<std::wstring> friendlyName;
  std::optional<std::wstring> dnsSuffix;
  std::vector<BYTE> physicalAddress;  // at most 8 bytes are laid out
  std::optional<ULONG> physicalAddressLength;  // overrides the length field
  ULONG ifIndex = 0;
  ULONG ipv6IfIndex = 0;
  IF_OPER_STATUS operStatus = IfOperStatusUp;
  IFTYPE type = IF_TYPE_ETHERNET_CSMACD;
  ULONG flags = 0;
  ULONG mtu = 1500;
  ULONG64 transmitLinkSpeed = 0;
  ULONG64 receiveLinkSpeed = 0;
  ULONG64 luid = 0;
  TUNNEL_TYPE tunnelType = TUNNEL_TYPE_NONE;
  ULONG ipv4Metric = 0;
  ULONG ipv6Metric = 0;
  std::string dhcpv4Server;  // empty: none
  std::string dhcpv6Server;
  ADDRESS_FAMILY dhcpServerFamily = 0;  // non-zero: overrides the family of both
  std::vector<SeededAddress> unicast;
  std::vector<SeededAddress> dnsServers;
  std::vector<SeededAddress> gateways;
  // The interface row GetIfEntry2 reads, or its error.
  bool hardwareInterface = true;
  bool connectorPresent = true;
  DWORD ifEntryError = NO_ERROR;
};

// Replaces the machine's adapters (none after a reset), in list order.
void seedAdapters(const std::vector<SeededAdapter>& adapters);

// The flags of every GetAdaptersAddresses call since the reset, in order.
std::vector<ULONG> adapterAddressCalls();

// Faults: "GetAdaptersAddresses", "GetAdaptersInfo" and "GetIfEntry2" fail
// with the armed error; an armed ERROR_BUFFER_OVERFLOW answers 111 with a
// required size larger than the caller's buffer.

}  // namespace testctl
