#include "vpn/Common/Utility/NetInterface_win.h"

#include "logging/DebugLog.h"
#include "logging/ErrorNames.h"
#include "vpn/Common/Utility/Win/NarrowText.h"
#include "vpn/Common/Utility/Win/OperatingSystem.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr ULONG kFirstListSize = 15000;
constexpr int kMaxListCalls = 5;
// The lists are outside data: their length fields are never trusted beyond
// the arrays that hold the bytes.
constexpr ULONG kMaxPhysicalAddressLength = MAX_ADAPTER_ADDRESS_LENGTH;

// Owns a list buffer until it is handed out.
class ListBuffer {
 public:
  ListBuffer() = default;
  ListBuffer(const ListBuffer&) = delete;
  ListBuffer& operator=(const ListBuffer&) = delete;
  ~ListBuffer() { CNetInterface::freeAdapterList(block_); }

  void* get() const { return block_; }
  // A successful HeapReAlloc has already given the old block back.
  void replaceAfterResize(void* bigger) { block_ = bigger; }
  void* release() {
    void* out = block_;
    block_ = nullptr;
    return out;
  }

 private:
  void* block_ = nullptr;
};

// After a call asked for `size` bytes: a first block, or the old one wiped
// (what a failed call left in it is of no use) and grown. False, logged
// under the caller's name and location, when the heap refuses.
bool growListBuffer(ListBuffer& buffer, ULONG allocated, ULONG size, const char* function, const char* file,
                    int line) {
  if (!buffer.get()) {
    buffer.replaceAfterResize(HeapAlloc(GetProcessHeap(), 0, size));
    if (buffer.get()) return true;
    logDebugReturnCode(function, file, line, 'E', "malloc", static_cast<int>(E_OUTOFMEMORY), nullptr, nullptr);
    return false;
  }
  SecureZeroMemory(buffer.get(), allocated);
  void* bigger = HeapReAlloc(GetProcessHeap(), 0, buffer.get(), size);
  if (!bigger) {
    logDebugReturnCode(function, file, line, 'E', "realloc", static_cast<int>(E_OUTOFMEMORY), nullptr, nullptr);
    return false;
  }
  buffer.replaceAfterResize(bigger);
  return true;
}

// Hands an adapter-address list back to its object on every path.
class AdapterListLease {
 public:
  AdapterListLease(CNetInterface& owner, PIP_ADAPTER_ADDRESSES list) : owner_(owner), list_(list) {}
  AdapterListLease(const AdapterListLease&) = delete;
  AdapterListLease& operator=(const AdapterListLease&) = delete;
  ~AdapterListLease() { owner_.releaseAdaptersAddrs(list_); }

 private:
  CNetInterface& owner_;
  PIP_ADAPTER_ADDRESSES list_;
};

struct InfoListFree {
  void operator()(IP_ADAPTER_INFO* list) const { CNetInterface::freeAdapterList(list); }
};
using InfoList = std::unique_ptr<IP_ADAPTER_INFO, InfoListFree>;

// Converts a socket address of a list, reading no more than its length says.
int addressFrom(const SOCKET_ADDRESS& socketAddress, CIPAddr& address) {
  const SOCKADDR* raw = socketAddress.lpSockaddr;
  if (!raw || socketAddress.iSockaddrLength < static_cast<INT>(sizeof(ADDRESS_FAMILY)))
    return IPADDR_ERROR_BAD_PARAMETER;
  size_t needed = raw->sa_family == AF_INET6 ? sizeof(SOCKADDR_IN6) : sizeof(SOCKADDR_IN);
  if (static_cast<size_t>(socketAddress.iSockaddrLength) < needed) return IPADDR_ERROR_BAD_PARAMETER;
  return address.setIPAddress(raw);
}

ADDRESS_FAMILY familyOf(const SOCKET_ADDRESS& socketAddress) {
  if (!socketAddress.lpSockaddr || socketAddress.iSockaddrLength < static_cast<INT>(sizeof(ADDRESS_FAMILY)))
    return AF_UNSPEC;
  return socketAddress.lpSockaddr->sa_family;
}

// Flags 0: a name always converts, unmappable characters becoming the
// default character.
std::wstring wideFromAnsi(const char* text, size_t maxLength) {
  if (!text) return std::wstring();
  int length = static_cast<int>(strnlen(text, maxLength));
  if (length == 0) return std::wstring();
  int needed = MultiByteToWideChar(CP_THREAD_ACP, 0, text, length, nullptr, 0);
  if (needed <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(needed), L'\0');
  int written = MultiByteToWideChar(CP_THREAD_ACP, 0, text, length, &wide[0], needed);
  wide.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return wide;
}

std::wstring wideOrEmpty(const WCHAR* text) { return text ? std::wstring(text) : std::wstring(); }

std::string rawPhysicalAddress(const BYTE* bytes, ULONG length) {
  return std::string(reinterpret_cast<const char*>(bytes), std::min(length, kMaxPhysicalAddressLength));
}

bool isUp(const IP_ADAPTER_ADDRESSES& adapter) { return adapter.OperStatus == IfOperStatusUp; }

// The adapter name is cut to what the record holds, always terminated.
void copyAdapterName(const char* name, char (&out)[260]) {
  std::memset(out, 0, sizeof out);
  if (name) std::strncpy(out, name, sizeof out - 1);
}

// The dotted text of a legacy entry, bounded by its array.
std::string dottedText(const IP_ADDRESS_STRING& text) {
  return std::string(text.String, strnlen(text.String, sizeof text.String));
}

int addressFromText(const IP_ADDRESS_STRING& text, CIPAddr& address) {
  return address.setIPAddress(dottedText(text).c_str());
}

}  // namespace

void formatPhysicalAddress(const BYTE* bytes, ULONG length, std::wstring& text) {
  static const wchar_t kDigits[] = L"0123456789abcdef";
  text.clear();
  if (!bytes) return;
  ULONG count = std::min(length, kMaxPhysicalAddressLength);
  for (ULONG i = 0; i < count; ++i) {
    if (i > 0) text += L'-';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
}

CNetInterface::~CNetInterface() {
  freeAdapterList(cachedAdapterAddresses);
  cachedAdapterAddresses = nullptr;
}

void CNetInterface::freeAdapterList(void* list) {
  if (!list) return;
  HANDLE heap = GetProcessHeap();
  SIZE_T size = HeapSize(heap, 0, list);
  if (size != static_cast<SIZE_T>(-1)) SecureZeroMemory(list, size);
  HeapFree(heap, 0, list);
}

int CNetInterface::getAdaptersAddrsInternal(PIP_ADAPTER_ADDRESSES* list, ULONG flags) {
  *list = nullptr;
  ULONG size = kFirstListSize;
  ListBuffer buffer;
  if (!growListBuffer(buffer, 0, size, "CNetInterface::getAdaptersAddrsInternal", SOURCE_LOCATION))
    return NETINTERFACE_ERROR_MEMALLOC_FAILED;
  for (int call = 0; call < kMaxListCalls; ++call) {
    ULONG allocated = size;
    ULONG result = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, static_cast<PIP_ADAPTER_ADDRESSES>(buffer.get()),
                                        &size);
    if (result == NO_ERROR) {
      *list = static_cast<PIP_ADAPTER_ADDRESSES>(buffer.release());
      return 0;
    }
    if (result != ERROR_BUFFER_OVERFLOW) {
      logDebugReturnCode("CNetInterface::getAdaptersAddrsInternal", SOURCE_LOCATION, 'E', "::GetAdaptersAddresses",
                         static_cast<int>(result), nullptr, nullptr);
      return NETINTERFACE_ERROR_GETADAPTERSADDRESSES_FAILED;
    }
    if (call + 1 == kMaxListCalls) break;
    if (!growListBuffer(buffer, allocated, size, "CNetInterface::getAdaptersAddrsInternal", SOURCE_LOCATION))
      return NETINTERFACE_ERROR_MEMALLOC_FAILED;
  }
  logDebugReturnCode("CNetInterface::getAdaptersAddrsInternal", SOURCE_LOCATION, 'E', "::GetAdaptersAddresses",
                     static_cast<int>(ERROR_BUFFER_OVERFLOW), nullptr, nullptr);
  return NETINTERFACE_ERROR_GETADAPTERSADDRESSES_BUFFER_OVERFLOW;
}

int CNetInterface::getAdaptersInfo(PIP_ADAPTER_INFO* list) {
  *list = nullptr;
  ULONG size = 0;
  ListBuffer buffer;
  for (int call = 0; call < kMaxListCalls; ++call) {
    ULONG allocated = size;
    DWORD result = GetAdaptersInfo(static_cast<PIP_ADAPTER_INFO>(buffer.get()), &size);
    if (result == NO_ERROR) {
      *list = static_cast<PIP_ADAPTER_INFO>(buffer.release());
      return 0;
    }
    if (result != ERROR_BUFFER_OVERFLOW) {
      logDebugReturnCode("CNetInterface::getAdaptersInfo", SOURCE_LOCATION, 'E', "::GetAdaptersInfo",
                         static_cast<int>(result), nullptr, nullptr);
      return NETINTERFACE_ERROR_GETADAPTERINFO_FAILED;
    }
    if (call + 1 == kMaxListCalls) break;
    if (!growListBuffer(buffer, allocated, size, "CNetInterface::getAdaptersInfo", SOURCE_LOCATION))
      return NETINTERFACE_ERROR_MEMALLOC_FAILED;
  }
  logDebugReturnCode("CNetInterface::getAdaptersInfo", SOURCE_LOCATION, 'E', "::GetAdaptersInfo",
                     static_cast<int>(ERROR_BUFFER_OVERFLOW), nullptr, nullptr);
  return NETINTERFACE_ERROR_GETADAPTERINFO_BUFFER_OVERFLOW;
}

int CNetInterface::GetAdaptersAddrs(PIP_ADAPTER_ADDRESSES* list, ULONG flags) {
  *list = nullptr;
  if (cachingEnabled && (flags & ~static_cast<ULONG>(GAA_FLAG_INCLUDE_PREFIX)) == 0) {
    if (!cachedAdapterAddresses) {
      PIP_ADAPTER_ADDRESSES fresh = nullptr;
      int status = getAdaptersAddrsInternal(&fresh, GAA_FLAG_INCLUDE_PREFIX);
      if (status != 0) {
        logDebugReturnCode("CNetInterface::GetAdaptersAddrs", SOURCE_LOCATION, 'E',
                           "CNetInterface::getAdaptersAddrsInternal", status, nullptr, nullptr);
        return status;
      }
      cachedAdapterAddresses = fresh;
    }
    *list = cachedAdapterAddresses;
    return 0;
  }
  int status = getAdaptersAddrsInternal(list, flags);
  if (status != 0)
    logDebugReturnCode("CNetInterface::GetAdaptersAddrs", SOURCE_LOCATION, 'E',
                       "CNetInterface::getAdaptersAddrsInternal", status, nullptr, nullptr);
  return status;
}

void CNetInterface::releaseAdaptersAddrs(PIP_ADAPTER_ADDRESSES list) {
  if (list && list != cachedAdapterAddresses) freeAdapterList(list);
}

void CNetInterface::ReleaseAdapterCache() {
  if (!cachingEnabled) return;
  freeAdapterList(cachedAdapterAddresses);
  cachedAdapterAddresses = nullptr;
}

bool CNetInterface::isPhysicalAdapter(NET_LUID luid) {
  MIB_IF_ROW2 row;
  std::memset(&row, 0, sizeof row);
  row.InterfaceLuid = luid;
  DWORD result = GetIfEntry2(&row);
  if (result != NO_ERROR) {
    // An adapter that cannot be asked is taken for a real one rather than hidden.
    logDebugReturnCode("CNetInterface::isPhysicalAdapter", SOURCE_LOCATION, 'E', "::GetIfEntry2",
                       static_cast<int>(result), nullptr, nullptr);
    return true;
  }
  return row.InterfaceAndOperStatusFlags.HardwareInterface && row.InterfaceAndOperStatusFlags.ConnectorPresent;
}

bool CNetInterface::physicalFlag(const IP_ADAPTER_ADDRESSES& adapter) {
  auto found = PhysicalAdapterCache.find(adapter.Luid.Value);
  if (found != PhysicalAdapterCache.end()) return found->second;
  bool physical = isPhysicalAdapter(adapter.Luid);
  PhysicalAdapterCache[adapter.Luid.Value] = physical;
  return physical;
}

int CNetInterface::EnumerateInterfaces(std::vector<NetInterfaceInfo>& interfaces, bool includeDns,
                                       bool excludeLoopback, bool activeOnly) {
  interfaces.clear();
  PIP_ADAPTER_ADDRESSES list = nullptr;
  int status = GetAdaptersAddrs(&list, 0);
  if (status != 0) {
    logDebugReturnCode("CNetInterface::EnumerateInterfaces", SOURCE_LOCATION, 'E', "CNetInterface::GetAdaptersAddrs",
                       status, nullptr, nullptr);
    return status;
  }
  AdapterListLease lease(*this, list);
  const bool vista = IsVistaOrLater();
  for (const IP_ADAPTER_ADDRESSES* adapter = list; adapter; adapter = adapter->Next) {
    if (excludeLoopback && adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    if (activeOnly && !isUp(*adapter)) continue;
    bool physical = physicalFlag(*adapter);
    for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
      if (!unicast->Address.lpSockaddr) continue;
      CIPAddr address;
      status = addressFrom(unicast->Address, address);
      if (status != 0) {
        logDebugReturnCode("CNetInterface::EnumerateInterfaces", SOURCE_LOCATION, 'E', "CIPAddr::setIPAddress", status,
                           nullptr, nullptr);
        return status;
      }
      if (activeOnly) {
        bool preferred = unicast->DadState == IpDadStatePreferred;
        bool deprecatedGlobal = unicast->DadState == IpDadStateDeprecated && !address.isLinkLocal();
        if (!preferred && !deprecatedGlobal) continue;
      }
      NetInterfaceInfo record;
      record.address = address;
      if (includeDns) {
        record.dnsSuffix = wideOrEmpty(adapter->DnsSuffix);
        for (const IP_ADAPTER_DNS_SERVER_ADDRESS* dns = adapter->FirstDnsServerAddress; dns; dns = dns->Next) {
          CIPAddr server;
          int dnsStatus = addressFrom(dns->Address, server);
          if (dnsStatus != 0) {
            logDebugReturnCode("CNetInterface::EnumerateInterfaces", SOURCE_LOCATION, 'E', "CIPAddr", dnsStatus,
                               nullptr, "Getting DNS server from %s",
                               narrowText(wideOrEmpty(adapter->FriendlyName)).c_str());
            break;
          }
          record.dnsServers.push_back(server);
        }
      }
      record.isUp = isUp(*adapter);
      formatPhysicalAddress(adapter->PhysicalAddress, adapter->PhysicalAddressLength, record.physicalAddressText);
      record.ifIndex = adapter->IfIndex;
      record.ipv6IfIndex = adapter->Ipv6IfIndex;
      record.friendlyName = wideOrEmpty(adapter->FriendlyName);
      copyAdapterName(adapter->AdapterName, record.adapterName);
      record.ifType = adapter->IfType;
      if (vista) {
        record.prefixLength = unicast->OnLinkPrefixLength;
        record.luid = adapter->Luid.Value;
        record.tunnelType = adapter->TunnelType;
        record.ipv4Metric = adapter->Ipv4Metric;
        record.ipv6Metric = adapter->Ipv6Metric;
      }
      record.isPhysical = physical;
      interfaces.push_back(record);
    }
  }
  return 0;
}

int CNetInterface::getAdapterInfo(const CIPAddr& addr, AdapterInfoType kind, AdapterDetails& details) {
  const bool vista = IsVistaOrLater();
  ULONG flags = 0;
  if (vista && kind == ADAPTER_INFO_GATEWAY) flags = GAA_FLAG_INCLUDE_GATEWAYS;
  if (vista && kind == ADAPTER_INFO_NETMASK) flags = GAA_FLAG_INCLUDE_PREFIX;
  PIP_ADAPTER_ADDRESSES list = nullptr;
  int status = GetAdaptersAddrs(&list, flags);
  if (status != 0) {
    logDebugReturnCode("CNetInterface::getAdapterInfo", SOURCE_LOCATION, 'W', "CNetInterface::GetAdaptersAddrs",
                       status, nullptr, nullptr);
    return getAdapterInfoLegacy(addr, kind, details);
  }
  AdapterListLease lease(*this, list);

  const IP_ADAPTER_ADDRESSES* match = nullptr;
  const IP_ADAPTER_UNICAST_ADDRESS* matchEntry = nullptr;
  size_t matchPosition = 0;
  for (const IP_ADAPTER_ADDRESSES* adapter = list; adapter && !match; adapter = adapter->Next) {
    size_t position = 0;
    for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast;
         unicast = unicast->Next, ++position) {
      if (!unicast->Address.lpSockaddr) continue;
      CIPAddr address;
      status = addressFrom(unicast->Address, address);
      if (status != 0) {
        logDebugReturnCode("CNetInterface::getAdapterInfo", SOURCE_LOCATION, 'E', "CIPAddr", status, nullptr, nullptr);
        return status;
      }
      if (isUp(*adapter) && address.equals(addr)) {
        match = adapter;
        matchEntry = unicast;
        matchPosition = position;
        break;
      }
    }
  }
  if (!match) return NETINTERFACE_ERROR_INTERFACE_NOT_AVAILABLE;

  const ADDRESS_FAMILY family = addr.isIPv6Address() ? AF_INET6 : AF_INET;
  switch (kind) {
    case ADAPTER_INFO_INDEX:
      details.index = addr.isIPv6Address() ? match->Ipv6IfIndex : match->IfIndex;
      break;
    case ADAPTER_INFO_ADAPTER_NAME:
      details.adapterName = wideFromAnsi(match->AdapterName, MAX_ADAPTER_NAME_LENGTH + 4);
      break;
    case ADAPTER_INFO_FRIENDLY_NAME:
      details.friendlyName = wideOrEmpty(match->FriendlyName);
      break;
    case ADAPTER_INFO_PHYSICAL_ADDRESS:
      details.physicalAddress = rawPhysicalAddress(match->PhysicalAddress, match->PhysicalAddressLength);
      break;
    case ADAPTER_INFO_LINK_SPEEDS:
      if (!vista) return NETINTERFACE_ERROR_NOT_IMPLEMENTED;
      details.transmitLinkSpeed = match->TransmitLinkSpeed;
      details.receiveLinkSpeed = match->ReceiveLinkSpeed;
      break;
    case ADAPTER_INFO_MTU:
      details.mtu = match->Mtu;
      break;
    case ADAPTER_INFO_DHCP_SERVER: {
      if (!vista) {
        status = getAdapterInfoLegacy(addr, kind, details);
        if (status != 0)
          logDebugReturnCode("CNetInterface::getAdapterInfo", SOURCE_LOCATION, 'E',
                             "CNetInterface::getAdapterInfoLegacy", status, nullptr, nullptr);
        return status;
      }
      const SOCKET_ADDRESS* server = nullptr;
      if (addr.isIPv6Address())
        server = &match->Dhcpv6Server;
      else if (match->Flags & IP_ADAPTER_DHCP_ENABLED)
        server = &match->Dhcpv4Server;
      if (server && server->lpSockaddr) {
        status = addressFrom(*server, details.dhcpServer);
        if (status != 0) {
          logDebugReturnCode("CNetInterface::getAdapterInfo", SOURCE_LOCATION, 'E', "CIPAddr::setIPAddress", status,
                             nullptr, nullptr);
          return status;
        }
      }
      break;
    }
    case ADAPTER_INFO_GATEWAY: {
      if (!vista) {
        status = getAdapterInfoLegacy(addr, kind, details);
        if (status != 0 && status != NETINTERFACE_ERROR_IPV6_NOT_SUPPORTED)
          logDebugReturnCode("CNetInterface::getAdapterInfo", SOURCE_LOCATION, 'E',
                             "CNetInterface::getAdapterInfoLegacy", status, nullptr, nullptr);
        return status;
      }
      const IP_ADAPTER_GATEWAY_ADDRESS* chosen = nullptr;
      size_t position = 0;
      for (const IP_ADAPTER_GATEWAY_ADDRESS* gateway = match->FirstGatewayAddress; gateway;
           gateway = gateway->Next, ++position) {
        if (position == matchPosition && familyOf(gateway->Address) == family) {
          chosen = gateway;
          break;
        }
      }
      for (const IP_ADAPTER_GATEWAY_ADDRESS* gateway = match->FirstGatewayAddress; gateway && !chosen;
           gateway = gateway->Next) {
        if (familyOf(gateway->Address) != family) continue;
        CIPAddr candidate;
        status = addressFrom(gateway->Address, candidate);
        if (status != 0) {
          logDebugReturnCode("CNetInterface::getAdapterInfo", SOURCE_LOCATION, 'E', "CIPAddr", status, nullptr,
                             nullptr);
          return status;
        }
        if (!candidate.isAddressValue(0)) chosen = gateway;
      }
      if (chosen) {
        status = addressFrom(chosen->Address, details.gateway);
        if (status != 0) {
          logDebugReturnCode("CNetInterface::getAdapterInfo", SOURCE_LOCATION, 'E', "CIPAddr", status, nullptr,
                             nullptr);
          return status;
        }
      }
      break;
    }
    case ADAPTER_INFO_NETMASK: {
      if (!vista) {
        status = getAdapterInfoLegacy(addr, kind, details);
        if (status != 0)
          logDebugReturnCode("CNetInterface::getAdapterInfo", SOURCE_LOCATION, 'E',
                             "CNetInterface::getAdapterInfoLegacy", status, nullptr, nullptr);
        return status;
      }
      unsigned char mask[16];
      CIPAddr::prefixLengthToMask(matchEntry->OnLinkPrefixLength, mask);
      status = details.netmask.setIPAddress(mask, addr.isIPv6Address() ? 16 : 4);
      if (status != 0) {
        logDebugReturnCode("CNetInterface::getAdapterInfo", SOURCE_LOCATION, 'E', "CIPAddr::setIPAddress", status,
                           nullptr, nullptr);
        return status;
      }
      break;
    }
  }
  return 0;
}

int CNetInterface::getAdapterInfoLegacy(const CIPAddr& addr, AdapterInfoType kind, AdapterDetails& details) {
  if (addr.isIPv6Address()) return NETINTERFACE_ERROR_IPV6_NOT_SUPPORTED;
  PIP_ADAPTER_INFO raw = nullptr;
  int status = getAdaptersInfo(&raw);
  if (status != 0) {
    logDebugReturnCode("CNetInterface::getAdapterInfoLegacy", SOURCE_LOCATION, 'E', "CNetInterface::getAdaptersInfo",
                       status, nullptr, nullptr);
    return status;
  }
  InfoList list(raw);

  const IP_ADAPTER_INFO* match = nullptr;
  const IP_ADDR_STRING* matchEntry = nullptr;
  size_t matchPosition = 0;
  for (const IP_ADAPTER_INFO* adapter = list.get(); adapter && !match; adapter = adapter->Next) {
    size_t position = 0;
    for (const IP_ADDR_STRING* entry = &adapter->IpAddressList; entry; entry = entry->Next, ++position) {
      unsigned long value = inet_addr(dottedText(entry->IpAddress).c_str());
      uint32_t value32 = static_cast<uint32_t>(value);
      if (std::memcmp(&value32, addr.getAddressBytes(), 4) == 0) {
        match = adapter;
        matchEntry = entry;
        matchPosition = position;
        break;
      }
    }
  }
  if (!match) return NETINTERFACE_ERROR_INTERFACE_NOT_AVAILABLE;

  switch (kind) {
    case ADAPTER_INFO_ADAPTER_NAME:
      details.adapterName = wideFromAnsi(match->AdapterName, sizeof match->AdapterName);
      break;
    case ADAPTER_INFO_PHYSICAL_ADDRESS:
      details.physicalAddress = rawPhysicalAddress(match->Address, match->AddressLength);
      break;
    case ADAPTER_INFO_DHCP_SERVER:
      if (match->DhcpEnabled) {
        status = addressFromText(match->DhcpServer.IpAddress, details.dhcpServer);
      }
      break;
    case ADAPTER_INFO_GATEWAY: {
      if (!dottedText(match->GatewayList.IpAddress).empty()) {
        status = addressFromText(match->GatewayList.IpAddress, details.gateway);
      }
      const IP_ADDR_STRING* gateway = &match->GatewayList;
      for (size_t position = 0; gateway && position < matchPosition; ++position) gateway = gateway->Next;
      if (status == 0 && gateway && !dottedText(gateway->IpAddress).empty())
        status = addressFromText(gateway->IpAddress, details.gateway);
      break;
    }
    case ADAPTER_INFO_NETMASK:
      status = addressFromText(matchEntry->IpMask, details.netmask);
      break;
    default:
      // The legacy list holds no interface index, friendly name, link
      // speeds or MTU: the query fails rather than succeed with nothing.
      return NETINTERFACE_ERROR_NOT_IMPLEMENTED;
  }
  if (status != 0) {
    logDebugReturnCode("CNetInterface::getAdapterInfoLegacy", SOURCE_LOCATION, 'E', "CIPAddr::setIPAddress", status,
                       nullptr, nullptr);
    return status;
  }
  return 0;
}

int CNetInterface::queryAdapterDetail(const char* function, const char* file, int line, const CIPAddr& addr,
                                      AdapterInfoType kind, AdapterDetails& details, bool quietOnIpv6) {
  int status = getAdapterInfo(addr, kind, details);
  if (status != 0 && !(quietOnIpv6 && status == NETINTERFACE_ERROR_IPV6_NOT_SUPPORTED))
    logDebugReturnCode(function, file, line, 'E', "CNetInterface::getAdapterInfo", status, nullptr, nullptr);
  return status;
}

int CNetInterface::GetGatewayAddress(const CIPAddr& addr, CIPAddr& gateway) {
  gateway = CIPAddr();
  AdapterDetails details;
  int status = queryAdapterDetail("CNetInterface::GetGatewayAddress", SOURCE_LOCATION, addr, ADAPTER_INFO_GATEWAY,
                                  details, true);
  if (status != 0) return status;
  gateway = details.gateway;
  return 0;
}

int CNetInterface::GetDhcpServerAddress(const CIPAddr& addr, CIPAddr& dhcpServer) {
  dhcpServer = CIPAddr();
  AdapterDetails details;
  int status = queryAdapterDetail("CNetInterface::GetDhcpServerAddress", SOURCE_LOCATION, addr,
                                  ADAPTER_INFO_DHCP_SERVER, details, false);
  if (status != 0) return status;
  dhcpServer = details.dhcpServer;
  return 0;
}

int CNetInterface::GetAssociatedIPMask(const CIPAddr& addr, CIPAddr& mask) {
  mask = CIPAddr();
  AdapterDetails details;
  int status = queryAdapterDetail("CNetInterface::GetAssociatedIPMask", SOURCE_LOCATION, addr, ADAPTER_INFO_NETMASK,
                                  details, false);
  if (status != 0) return status;
  mask = details.netmask;
  return 0;
}

int CNetInterface::GetConnectionName(const CIPAddr& addr, std::wstring& name) {
  name.clear();
  AdapterDetails details;
  int status = queryAdapterDetail("CNetInterface::GetConnectionName", SOURCE_LOCATION, addr, ADAPTER_INFO_FRIENDLY_NAME,
                                  details, false);
  if (status != 0) return status;
  name = details.friendlyName;
  return 0;
}

int CNetInterface::GetIndex(const CIPAddr& addr, uint32_t& index) {
  index = 0;
  AdapterDetails details;
  int status = getAdapterInfo(addr, ADAPTER_INFO_INDEX, details);
  if (status != 0) return status;
  index = details.index;
  return 0;
}

int CNetInterface::GetPhysicalOrDhcpEnabledAdapterNames(std::vector<std::string>& names) {
  names.clear();
  PIP_ADAPTER_ADDRESSES list = nullptr;
  int status = GetAdaptersAddrs(&list, 0);
  if (status != 0) {
    logDebugReturnCode("CNetInterface::GetPhysicalOrDhcpEnabledAdapterNames", SOURCE_LOCATION, 'E',
                       "CNetInterface::GetAdaptersAddrs", status, nullptr, nullptr);
    return status;
  }
  AdapterListLease lease(*this, list);
  for (const IP_ADAPTER_ADDRESSES* adapter = list; adapter; adapter = adapter->Next) {
    if (!isUp(*adapter) || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    if (!adapter->AdapterName || !*adapter->AdapterName) continue;
    if ((adapter->Flags & (IP_ADAPTER_DHCP_ENABLED | IP_ADAPTER_IPV6_OTHER_STATEFUL_CONFIG)) != 0 ||
        physicalFlag(*adapter))
      names.emplace_back(adapter->AdapterName);
  }
  return 0;
}
