// IP Helper over a seeded adapter table: both adapter lists are laid out in
// the caller's buffer under the documented size protocol, and each interface
// row comes from its adapter's LUID.
#include "hostaddress.h"
#include "shim.h"

#include "testctl.h"

#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <cstring>

namespace {

std::vector<testctl::SeededAdapter> adapters;
std::vector<ULONG> addressCalls;

// Hands out aligned pieces of the caller's buffer; without a buffer it only
// measures, so one walk serves both the size and the layout.
class Arena {
 public:
  explicit Arena(BYTE* base) : base_(base) {}
  template <typename T>
  T* take(size_t bytes = sizeof(T)) {
    used_ = (used_ + 7) & ~size_t{7};
    T* piece = base_ ? reinterpret_cast<T*>(base_ + used_) : nullptr;
    if (piece) std::memset(piece, 0, bytes);
    used_ += bytes;
    return piece;
  }
  size_t used() const { return used_; }

 private:
  BYTE* base_;
  size_t used_ = 0;
};

ADDRESS_FAMILY familyOf(const testctl::SeededAddress& seeded) {
  if (seeded.family) return seeded.family;
  return seeded.text.find(':') != std::string::npos ? AF_INET6 : AF_INET;
}

SOCKET_ADDRESS layOutSocketAddress(Arena& arena, const testctl::SeededAddress& seeded) {
  SOCKET_ADDRESS out = {nullptr, 0};
  if (seeded.text.empty()) return out;
  SOCKADDR_IN6* in6 = arena.take<SOCKADDR_IN6>();
  out.iSockaddrLength = sizeof(SOCKADDR_IN6);
  if (!in6) return out;
  ADDRESS_FAMILY family = familyOf(seeded);
  in6->sin6_family = family;
  if (seeded.text.find(':') != std::string::npos) {
    shim::host::parseAddress(seeded.text, true, in6->sin6_addr.s6_addr);
  } else {
    auto* in = reinterpret_cast<SOCKADDR_IN*>(in6);
    shim::host::parseAddress(seeded.text, false, reinterpret_cast<unsigned char*>(&in->sin_addr));
    if (!seeded.family) out.iSockaddrLength = sizeof(SOCKADDR_IN);
  }
  out.lpSockaddr = reinterpret_cast<LPSOCKADDR>(in6);
  if (seeded.socketAddressLength) out.iSockaddrLength = seeded.socketAddressLength;
  return out;
}

WCHAR* layOutWide(Arena& arena, const std::optional<std::wstring>& text) {
  if (!text) return nullptr;
  WCHAR* out = arena.take<WCHAR>((text->size() + 1) * sizeof(WCHAR));
  if (out) std::wmemcpy(out, text->c_str(), text->size() + 1);
  return out;
}

template <typename Entry>
Entry* layOutEntries(Arena& arena, const std::vector<testctl::SeededAddress>& seeded) {
  Entry* first = nullptr;
  Entry** link = &first;
  for (const testctl::SeededAddress& address : seeded) {
    Entry* entry = arena.take<Entry>();
    SOCKET_ADDRESS socketAddress = layOutSocketAddress(arena, address);
    if (!entry) continue;
    entry->Length = sizeof(Entry);
    entry->Address = socketAddress;
    *link = entry;
    link = &entry->Next;
  }
  return first;
}

size_t layOutAddresses(BYTE* base, ULONG flags) {
  Arena arena(base);
  IP_ADAPTER_ADDRESSES* previous = nullptr;
  for (const testctl::SeededAdapter& seeded : adapters) {
    auto* adapter = arena.take<IP_ADAPTER_ADDRESSES>();
    char* name = nullptr;
    if (seeded.name) {
      name = arena.take<char>(seeded.name->size() + 1);
      if (name) std::memcpy(name, seeded.name->c_str(), seeded.name->size() + 1);
    }
    WCHAR* dnsSuffix = layOutWide(arena, seeded.dnsSuffix);
    WCHAR* description = layOutWide(arena, std::wstring());
    WCHAR* friendlyName = layOutWide(arena, seeded.friendlyName);
    IP_ADAPTER_UNICAST_ADDRESS* unicast = nullptr;
    IP_ADAPTER_UNICAST_ADDRESS** link = &unicast;
    for (const testctl::SeededAddress& address : seeded.unicast) {
      if (flags & GAA_FLAG_SKIP_UNICAST) break;
      auto* entry = arena.take<IP_ADAPTER_UNICAST_ADDRESS>();
      SOCKET_ADDRESS socketAddress = layOutSocketAddress(arena, address);
      if (!entry) continue;
      entry->Length = sizeof *entry;
      entry->Address = socketAddress;
      entry->DadState = address.dadState;
      entry->OnLinkPrefixLength = static_cast<UCHAR>(address.prefixLength);
      *link = entry;
      link = &entry->Next;
    }
    IP_ADAPTER_DNS_SERVER_ADDRESS* dns = nullptr;
    if (!(flags & GAA_FLAG_SKIP_DNS_SERVER)) dns = layOutEntries<IP_ADAPTER_DNS_SERVER_ADDRESS>(arena, seeded.dnsServers);
    IP_ADAPTER_GATEWAY_ADDRESS* gateways = nullptr;
    if (flags & GAA_FLAG_INCLUDE_GATEWAYS) gateways = layOutEntries<IP_ADAPTER_GATEWAY_ADDRESS>(arena, seeded.gateways);
    IP_ADAPTER_PREFIX* prefixes = nullptr;
    if (flags & GAA_FLAG_INCLUDE_PREFIX) {
      IP_ADAPTER_PREFIX** prefixLink = &prefixes;
      for (const testctl::SeededAddress& address : seeded.unicast) {
        auto* entry = arena.take<IP_ADAPTER_PREFIX>();
        SOCKET_ADDRESS socketAddress = layOutSocketAddress(arena, address);
        if (!entry) continue;
        entry->Length = sizeof *entry;
        entry->Address = socketAddress;
        entry->PrefixLength = address.prefixLength;
        *prefixLink = entry;
        prefixLink = &entry->Next;
      }
    }
    SOCKET_ADDRESS dhcpv4 =
        layOutSocketAddress(arena, {seeded.dhcpv4Server, 0, IpDadStatePreferred, seeded.dhcpServerFamily});
    SOCKET_ADDRESS dhcpv6 =
        layOutSocketAddress(arena, {seeded.dhcpv6Server, 0, IpDadStatePreferred, seeded.dhcpServerFamily});
    if (!adapter) continue;
    adapter->Length = sizeof *adapter;
    adapter->IfIndex = seeded.ifIndex;
    adapter->AdapterName = name;
    adapter->FirstUnicastAddress = unicast;
    adapter->FirstDnsServerAddress = dns;
    adapter->DnsSuffix = dnsSuffix;
    adapter->Description = description;
    adapter->FriendlyName = friendlyName;
    size_t bytes = std::min<size_t>(seeded.physicalAddress.size(), MAX_ADAPTER_ADDRESS_LENGTH);
    if (bytes) std::memcpy(adapter->PhysicalAddress, seeded.physicalAddress.data(), bytes);
    adapter->PhysicalAddressLength = seeded.physicalAddressLength.value_or(static_cast<ULONG>(bytes));
    adapter->Flags = seeded.flags;
    adapter->Mtu = seeded.mtu;
    adapter->IfType = seeded.type;
    adapter->OperStatus = seeded.operStatus;
    adapter->Ipv6IfIndex = seeded.ipv6IfIndex;
    adapter->FirstPrefix = prefixes;
    adapter->TransmitLinkSpeed = seeded.transmitLinkSpeed;
    adapter->ReceiveLinkSpeed = seeded.receiveLinkSpeed;
    adapter->FirstGatewayAddress = gateways;
    adapter->Ipv4Metric = seeded.ipv4Metric;
    adapter->Ipv6Metric = seeded.ipv6Metric;
    adapter->Luid.Value = seeded.luid;
    adapter->Dhcpv4Server = dhcpv4;
    adapter->TunnelType = seeded.tunnelType;
    adapter->Dhcpv6Server = dhcpv6;
    if (previous) previous->Next = adapter;
    previous = adapter;
  }
  return arena.used();
}

void copyDotted(IP_ADDRESS_STRING& out, const std::string& text) {
  std::strncpy(out.String, text.c_str(), sizeof out.String - 1);
}

std::string ipv4MaskText(ULONG prefixLength) {
  uint32_t mask = prefixLength == 0 ? 0 : prefixLength >= 32 ? 0xFFFFFFFFu : ~((1u << (32 - prefixLength)) - 1);
  unsigned char bytes[4] = {static_cast<unsigned char>(mask >> 24), static_cast<unsigned char>(mask >> 16),
                           static_cast<unsigned char>(mask >> 8), static_cast<unsigned char>(mask)};
  return shim::host::dottedText(bytes);
}

bool isIpv4(const testctl::SeededAddress& address) {
  return !address.text.empty() && address.text.find(':') == std::string::npos &&
         (address.family == 0 || address.family == AF_INET);
}

// Fills `head` with the first entry and chains the rest behind it; an empty
// list leaves one entry of "0.0.0.0", as the legacy list shows.
void layOutAddrStrings(Arena& arena, IP_ADDR_STRING* head, const std::vector<std::pair<std::string, std::string>>& entries) {
  IP_ADDR_STRING* current = head;
  for (size_t i = 0; i < entries.size(); ++i) {
    IP_ADDR_STRING* entry = current;
    if (i > 0) {
      entry = arena.take<IP_ADDR_STRING>();
      if (current && entry) current->Next = entry;
    }
    if (entry) {
      copyDotted(entry->IpAddress, entries[i].first);
      copyDotted(entry->IpMask, entries[i].second);
    }
    current = entry;
  }
  if (entries.empty() && head) {
    copyDotted(head->IpAddress, "0.0.0.0");
    copyDotted(head->IpMask, "0.0.0.0");
  }
}

size_t layOutInfo(BYTE* base) {
  Arena arena(base);
  IP_ADAPTER_INFO* previous = nullptr;
  for (const testctl::SeededAdapter& seeded : adapters) {
    if (seeded.type == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    auto* adapter = arena.take<IP_ADAPTER_INFO>();
    std::vector<std::pair<std::string, std::string>> addresses;
    for (const testctl::SeededAddress& address : seeded.unicast)
      if (isIpv4(address)) addresses.emplace_back(address.text, ipv4MaskText(address.prefixLength));
    std::vector<std::pair<std::string, std::string>> gateways;
    for (const testctl::SeededAddress& address : seeded.gateways)
      if (isIpv4(address)) gateways.emplace_back(address.text, "255.255.255.255");
    std::vector<std::pair<std::string, std::string>> dhcp;
    if (!seeded.dhcpv4Server.empty()) dhcp.emplace_back(seeded.dhcpv4Server, "255.255.255.255");
    layOutAddrStrings(arena, adapter ? &adapter->IpAddressList : nullptr, addresses);
    layOutAddrStrings(arena, adapter ? &adapter->GatewayList : nullptr, gateways);
    layOutAddrStrings(arena, adapter ? &adapter->DhcpServer : nullptr, dhcp);
    if (!adapter) continue;
    adapter->ComboIndex = seeded.ifIndex;
    if (seeded.name) std::strncpy(adapter->AdapterName, seeded.name->c_str(), sizeof adapter->AdapterName - 1);
    size_t bytes = std::min<size_t>(seeded.physicalAddress.size(), MAX_ADAPTER_ADDRESS_LENGTH);
    if (bytes) std::memcpy(adapter->Address, seeded.physicalAddress.data(), bytes);
    adapter->AddressLength = static_cast<UINT>(bytes);
    adapter->Index = seeded.ifIndex;
    adapter->Type = seeded.type;
    adapter->DhcpEnabled = (seeded.flags & IP_ADAPTER_DHCP_ENABLED) ? 1 : 0;
    adapter->CurrentIpAddress = nullptr;
    if (previous) previous->Next = adapter;
    previous = adapter;
  }
  return arena.used();
}

// The shared size protocol: an armed overflow asks for more than the buffer.
template <typename LayOut>
ULONG answer(const char* function, BYTE* buffer, ULONG* size, bool empty, LayOut layOut) {
  if (!size) return ERROR_INVALID_PARAMETER;
  if (auto error = shim::fault(function)) {
    if (*error == ERROR_BUFFER_OVERFLOW) *size += 4096;
    return *error;
  }
  if (empty) return ERROR_NO_DATA;
  size_t needed = layOut(nullptr);
  if (!buffer || *size < needed) {
    *size = static_cast<ULONG>(needed);
    return ERROR_BUFFER_OVERFLOW;
  }
  shim::claimOutput(buffer, *size);
  layOut(buffer);
  return NO_ERROR;
}

}  // namespace

// No adapter has anycast or multicast addresses, so skipping them is modelled;
// the friendly name always comes, and the WINS, all-interfaces, compartment
// and binding-order options are not modelled.
extern "C" ULONG WINAPI GetAdaptersAddresses(ULONG family, ULONG flags, PVOID reserved,
                                             PIP_ADAPTER_ADDRESSES addresses, ULONG* size) {
  addressCalls.push_back(flags);
  shim::requireReserved("GetAdaptersAddresses", "Reserved", reinterpret_cast<uintptr_t>(reserved));
  shim::requireOnly("GetAdaptersAddresses", "Flags", flags,
                    GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER |
                        GAA_FLAG_INCLUDE_PREFIX | GAA_FLAG_INCLUDE_GATEWAYS);
  // A single family's view of the adapters is not modelled.
  if (family == AF_INET || family == AF_INET6) shim::unmodelled("GetAdaptersAddresses", "Family", family);
  if (family != AF_UNSPEC) return ERROR_INVALID_PARAMETER;
  return answer("GetAdaptersAddresses", reinterpret_cast<BYTE*>(addresses), size, adapters.empty(),
                [flags](BYTE* base) { return layOutAddresses(base, flags); });
}

extern "C" DWORD WINAPI GetAdaptersInfo(PIP_ADAPTER_INFO info, ULONG* size) {
  bool empty = true;
  for (const testctl::SeededAdapter& seeded : adapters)
    if (seeded.type != IF_TYPE_SOFTWARE_LOOPBACK) empty = false;
  return answer("GetAdaptersInfo", reinterpret_cast<BYTE*>(info), size, empty, layOutInfo);
}

extern "C" NETIO_STATUS WINAPI GetIfEntry2(PMIB_IF_ROW2 row) {
  if (!row) return ERROR_INVALID_PARAMETER;
  if (auto error = shim::fault("GetIfEntry2")) return *error;
  for (const testctl::SeededAdapter& seeded : adapters) {
    bool match = row->InterfaceLuid.Value != 0 ? row->InterfaceLuid.Value == seeded.luid
                                               : row->InterfaceIndex == seeded.ifIndex;
    if (!match) continue;
    if (seeded.ifEntryError != NO_ERROR) return seeded.ifEntryError;
    std::memset(row, 0, sizeof *row);
    row->InterfaceLuid.Value = seeded.luid;
    row->InterfaceIndex = seeded.ifIndex;
    row->Mtu = seeded.mtu;
    row->Type = seeded.type;
    row->TunnelType = seeded.tunnelType;
    row->OperStatus = seeded.operStatus;
    row->InterfaceAndOperStatusFlags.HardwareInterface = seeded.hardwareInterface;
    row->InterfaceAndOperStatusFlags.ConnectorPresent = seeded.connectorPresent;
    return NO_ERROR;
  }
  return ERROR_FILE_NOT_FOUND;
}

namespace shim {
void resetIpHelper() {
  adapters.clear();
  addressCalls.clear();
}
}  // namespace shim

namespace testctl {
void seedAdapters(const std::vector<SeededAdapter>& seeded) { adapters = seeded; }
std::vector<ULONG> adapterAddressCalls() { return addressCalls; }
}  // namespace testctl
