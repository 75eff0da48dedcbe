// The library's view of the machine's network adapters: one enumeration
// operation, and the queries built on it.
#pragma once

#include "vpn/Common/Utility/ipaddr.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// Interface types the queries single out.
constexpr uint32_t kLoopbackInterfaceType = 24;
constexpr uint32_t kTunnelInterfaceType = 131;

// One unicast address of an adapter.
struct NetInterfaceInfo {
  CIPAddr address;
  std::wstring dnsSuffix;
  std::vector<CIPAddr> dnsServers;
  bool isUp = false;
  std::wstring physicalAddressText;
  uint32_t ifIndex = 0;
  uint32_t ipv6IfIndex = 0;
  std::wstring friendlyName;
  uint32_t prefixLength = 0;
  char adapterName[260] = {};
  uint32_t ifType = 0;
  uint64_t luid = 0;
  uint32_t tunnelType = 0;
  uint32_t ipv4Metric = 0;
  uint32_t ipv6Metric = 0;
  bool isPhysical = false;
};

// The detail getAdapterInfo is asked for.
enum AdapterInfoType {
  ADAPTER_INFO_INDEX = 0,
  ADAPTER_INFO_ADAPTER_NAME = 1,
  ADAPTER_INFO_FRIENDLY_NAME = 2,
  ADAPTER_INFO_PHYSICAL_ADDRESS = 3,
  ADAPTER_INFO_LINK_SPEEDS = 4,
  ADAPTER_INFO_MTU = 5,
  ADAPTER_INFO_DHCP_SERVER = 6,
  ADAPTER_INFO_GATEWAY = 7,
  ADAPTER_INFO_NETMASK = 8
};

// Only the field that the requested kind names is filled.
struct AdapterDetails {
  uint32_t index = 0;
  std::wstring adapterName;
  std::wstring friendlyName;
  uint32_t mtu = 0;
  std::string physicalAddress;  // raw bytes, zeros included
  uint64_t transmitLinkSpeed = 0;
  uint64_t receiveLinkSpeed = 0;
  CIPAddr netmask;
  CIPAddr dhcpServer;
  CIPAddr gateway;
};

// Orders addresses consistently with CIPAddr::equals: IPv6 by address and
// prefix length, IPv4 by address only.
struct CIPAddrOrder {
  bool operator()(const CIPAddr& left, const CIPAddr& right) const;
};
using CIPAddrFlags = std::map<CIPAddr, bool, CIPAddrOrder>;

class CNetInterfaceBase {
 public:
  virtual ~CNetInterfaceBase() = default;

  virtual int GetGatewayAddress(const CIPAddr& addr, CIPAddr& gateway) = 0;
  virtual int GetDhcpServerAddress(const CIPAddr& addr, CIPAddr& dhcpServer);
  virtual int GetPhysicalOrDhcpEnabledAdapterNames(std::vector<std::string>& names);
  virtual int GetAssociatedIPMask(const CIPAddr& addr, CIPAddr& mask) = 0;
  virtual int GetConnectionName(const CIPAddr& addr, std::wstring& name) = 0;
  virtual int EnumerateInterfaces(std::vector<NetInterfaceInfo>& interfaces, bool includeDns, bool excludeLoopback,
                                  bool activeOnly) = 0;
  virtual int EnumerateInterfaceAddr(CIPAddrList& addresses);
  virtual int EnumeratePhysicalInterfaceIndexes(std::set<uint32_t>& indexes);
  virtual int GetDnsServers(const CIPAddrList& localAddresses, CIPAddrList& dnsServers);
  virtual int GetDnsServers(const CIPAddr& addr, CIPAddrList& dnsServers);
  virtual bool IsValidInterface(const CIPAddr& addr);
  virtual bool AreValidInterfaces(CIPAddrFlags& addresses);
  virtual int GetAdapterAddresses(uint32_t ifIndex, uint32_t family, CIPAddrList& addresses);
  virtual int GetIndex(const CIPAddr& addr, uint32_t& index);
  virtual int GetLoopbackInfo(uint32_t& index, std::wstring& name);
  virtual int EnumerateActiveInterfaces(std::vector<NetInterfaceInfo>& interfaces);
  virtual void EnableAdapterCache();
  virtual void ReleaseAdapterCache();

 protected:
  // One enumeration of the active interfaces for a query; a failure is
  // logged under the query's name and location.
  int enumerateFor(const char* function, const char* file, int line, const char* invoked,
                   std::vector<NetInterfaceInfo>& records, bool includeDns, bool excludeLoopback);

  bool cachingEnabled = false;
};
