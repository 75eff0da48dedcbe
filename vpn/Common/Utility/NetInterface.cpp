#include "vpn/Common/Utility/NetInterface.h"

#include "logging/DebugLog.h"
#include "logging/ErrorNames.h"
#include "logging/SourceLocation.h"

#include <cstring>

namespace {

bool sameFamily(const CIPAddr& left, const CIPAddr& right) { return left.isIPv6Address() == right.isIPv6Address(); }

// A repeated address is already held, which is what the caller wants.
void addOnce(CIPAddrList& list, const CIPAddr& address) { (void)list.add(address); }

void addSameFamilyServers(const NetInterfaceInfo& record, CIPAddrList& dnsServers) {
  for (const CIPAddr& server : record.dnsServers)
    if (sameFamily(server, record.address)) addOnce(dnsServers, server);
}

uint32_t indexOf(const NetInterfaceInfo& record) {
  return record.address.isIPv6Address() ? record.ipv6IfIndex : record.ifIndex;
}

}  // namespace

bool CIPAddrOrder::operator()(const CIPAddr& left, const CIPAddr& right) const {
  if (left.isIPv6Address() != right.isIPv6Address()) return !left.isIPv6Address();
  size_t length = left.isIPv6Address() ? 16 : 4;
  int order = std::memcmp(left.getAddressBytes(), right.getAddressBytes(), length);
  if (order != 0) return order < 0;
  return left.isIPv6Address() && left.getPrefixLength() < right.getPrefixLength();
}

int CNetInterfaceBase::GetDhcpServerAddress(const CIPAddr&, CIPAddr&) { return NETINTERFACE_ERROR_NOT_IMPLEMENTED; }

int CNetInterfaceBase::GetPhysicalOrDhcpEnabledAdapterNames(std::vector<std::string>&) {
  return NETINTERFACE_ERROR_NOT_IMPLEMENTED;
}

int CNetInterfaceBase::enumerateFor(const char* function, const char* file, int line, const char* invoked,
                                    std::vector<NetInterfaceInfo>& records, bool includeDns, bool excludeLoopback) {
  int status = EnumerateInterfaces(records, includeDns, excludeLoopback, true);
  if (status != 0) logDebugReturnCode(function, file, line, 'E', invoked, status, nullptr, nullptr);
  return status;
}

int CNetInterfaceBase::EnumerateInterfaceAddr(CIPAddrList& addresses) {
  addresses.clear();
  std::vector<NetInterfaceInfo> records;
  int status = enumerateFor("CNetInterfaceBase::EnumerateInterfaceAddr", SOURCE_LOCATION,
                            "CNetInterfaceBase::EnumerateInterfaces", records, false, true);
  if (status != 0) return status;
  for (const NetInterfaceInfo& record : records) addOnce(addresses, record.address);
  return 0;
}

int CNetInterfaceBase::EnumeratePhysicalInterfaceIndexes(std::set<uint32_t>& indexes) {
  indexes.clear();
  std::vector<NetInterfaceInfo> records;
  int status = enumerateFor("CNetInterfaceBase::EnumeratePhysicalInterfaceIndexes", SOURCE_LOCATION,
                            "CNetInterface::EnumerateInterfaces", records, false, true);
  if (status != 0) return status;
  for (const NetInterfaceInfo& record : records)
    if (record.isPhysical) indexes.insert(indexOf(record));
  return 0;
}

int CNetInterfaceBase::GetDnsServers(const CIPAddrList& localAddresses, CIPAddrList& dnsServers) {
  dnsServers.clear();
  std::vector<NetInterfaceInfo> records;
  int status = enumerateFor("CNetInterfaceBase::GetDnsServers", SOURCE_LOCATION,
                            "CNetInterfaceBase::EnumerateInterfaces", records, true, true);
  if (status != 0) return status;
  for (const NetInterfaceInfo& record : records)
    if (localAddresses.contains(record.address)) addSameFamilyServers(record, dnsServers);
  return 0;
}

int CNetInterfaceBase::GetDnsServers(const CIPAddr& addr, CIPAddrList& dnsServers) {
  dnsServers.clear();
  std::vector<NetInterfaceInfo> records;
  int status = enumerateFor("CNetInterfaceBase::GetDnsServers", SOURCE_LOCATION,
                            "CNetInterfaceBase::EnumerateInterfaces", records, true, true);
  if (status != 0) return NETINTERFACE_ERROR_IF_ENUM_FAILED;
  for (const NetInterfaceInfo& record : records) {
    if (!record.address.equals(addr)) continue;
    addSameFamilyServers(record, dnsServers);
    break;
  }
  return 0;
}

bool CNetInterfaceBase::IsValidInterface(const CIPAddr& addr) {
  std::vector<NetInterfaceInfo> records;
  int status = enumerateFor("CNetInterfaceBase::IsValidInterface", SOURCE_LOCATION,
                            "CNetInterfaceBase::EnumerateInterfaces", records, false, true);
  if (status != 0) return false;
  for (const NetInterfaceInfo& record : records)
    if (record.address.equals(addr)) return true;
  return false;
}

bool CNetInterfaceBase::AreValidInterfaces(CIPAddrFlags& addresses) {
  for (auto& entry : addresses) entry.second = false;
  std::vector<NetInterfaceInfo> records;
  int status = enumerateFor("CNetInterfaceBase::AreValidInterfaces", SOURCE_LOCATION,
                            "CNetInterfaceBase::EnumerateInterfaces", records, false, true);
  if (status != 0) return false;
  bool all = true;
  for (auto& entry : addresses) {
    for (const NetInterfaceInfo& record : records)
      if (record.address.equals(entry.first)) entry.second = true;
    all = all && entry.second;
  }
  return all;
}

int CNetInterfaceBase::GetAdapterAddresses(uint32_t ifIndex, uint32_t family, CIPAddrList& addresses) {
  addresses.clear();
  std::vector<NetInterfaceInfo> records;
  int status = enumerateFor("CNetInterfaceBase::GetAdapterAddresses", SOURCE_LOCATION,
                            "CNetInterfaceBase::EnumerateInterfaces", records, false, true);
  if (status != 0) return status;
  bool takeIPv4 = family == 0 || family == 1;
  bool takeIPv6 = family == 0 || family == 2;
  for (const NetInterfaceInfo& record : records) {
    bool ipv6 = record.address.isIPv6Address();
    if (ipv6 ? (takeIPv6 && record.ipv6IfIndex == ifIndex) : (takeIPv4 && record.ifIndex == ifIndex))
      addOnce(addresses, record.address);
  }
  return 0;
}

int CNetInterfaceBase::GetIndex(const CIPAddr& addr, uint32_t& index) {
  std::vector<NetInterfaceInfo> records;
  int status = enumerateFor("CNetInterfaceBase::GetIndex", SOURCE_LOCATION, "CNetInterfaceBase::EnumerateInterfaces",
                            records, false, true);
  if (status != 0) return status;
  for (const NetInterfaceInfo& record : records) {
    if (!record.address.equals(addr)) continue;
    index = indexOf(record);
    return 0;
  }
  return NETINTERFACE_ERROR_INTERFACE_NOT_AVAILABLE;
}

int CNetInterfaceBase::GetLoopbackInfo(uint32_t& index, std::wstring& name) {
  std::vector<NetInterfaceInfo> records;
  int status = enumerateFor("CNetInterfaceBase::GetLoopbackInfo", SOURCE_LOCATION, "CNetInterface::getInterfaces",
                            records, false, false);
  if (status != 0) return status;
  const uint32_t loopback = htonl(INADDR_LOOPBACK);
  for (const NetInterfaceInfo& record : records) {
    if (record.address.isIPv6Address() || !record.address.isAddressValue(loopback)) continue;
    index = record.ifIndex;
    name = record.friendlyName;
    return 0;
  }
  return NETINTERFACE_ERROR_IP_ADDRESS_NOT_FOUND;
}

int CNetInterfaceBase::EnumerateActiveInterfaces(std::vector<NetInterfaceInfo>& interfaces) {
  std::vector<NetInterfaceInfo> records;
  int status = enumerateFor("CNetInterfaceBase::EnumerateActiveInterfaces", SOURCE_LOCATION,
                            "CNetInterface::EnumerateInterfaces", records, true, true);
  if (status != 0) return status;
  std::vector<NetInterfaceInfo> active;
  for (NetInterfaceInfo& record : records) {
    if (record.ifType == kTunnelInterfaceType) continue;
    if (record.address.isIPv6Address() && record.address.isLinkLocal()) continue;
    active.push_back(record);
  }
  interfaces.swap(active);
  return 0;
}

void CNetInterfaceBase::EnableAdapterCache() { cachingEnabled = true; }

void CNetInterfaceBase::ReleaseAdapterCache() {}
