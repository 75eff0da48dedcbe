// The adapter enumeration and per-address details over IP Helper.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include "vpn/Common/Utility/Globals.h"
#include "vpn/Common/Utility/NetInterface.h"

#include <cstdint>
#include <string>

// Two lowercase hex digits per byte with "-" between bytes; at most the 8
// bytes an adapter record holds are read.
void formatPhysicalAddress(const BYTE* bytes, ULONG length, std::wstring& text);

class CNetInterface : public CNetInterfaceBase {
 public:
  CNetInterface() = default;
  CNetInterface(const CNetInterface&) = delete;
  CNetInterface& operator=(const CNetInterface&) = delete;
  ~CNetInterface() override;

  int GetGatewayAddress(const CIPAddr& addr, CIPAddr& gateway) override;
  int GetDhcpServerAddress(const CIPAddr& addr, CIPAddr& dhcpServer) override;
  int GetPhysicalOrDhcpEnabledAdapterNames(std::vector<std::string>& names) override;
  int GetAssociatedIPMask(const CIPAddr& addr, CIPAddr& mask) override;
  int GetConnectionName(const CIPAddr& addr, std::wstring& name) override;
  int EnumerateInterfaces(std::vector<NetInterfaceInfo>& interfaces, bool includeDns, bool excludeLoopback,
                          bool activeOnly) override;
  int GetIndex(const CIPAddr& addr, uint32_t& index) override;
  void ReleaseAdapterCache() override;

  // A fresh list, or the kept one when caching serves these flags; hand it
  // back with releaseAdaptersAddrs.
  int GetAdaptersAddrs(PIP_ADAPTER_ADDRESSES* list, ULONG flags);
  // Frees a fresh list; the kept one stays.
  void releaseAdaptersAddrs(PIP_ADAPTER_ADDRESSES list);
  int getAdaptersAddrsInternal(PIP_ADAPTER_ADDRESSES* list, ULONG flags);
  // The caller frees the list with freeAdapterList.
  int getAdaptersInfo(PIP_ADAPTER_INFO* list);
  bool isPhysicalAdapter(NET_LUID luid);
  int getAdapterInfo(const CIPAddr& addr, AdapterInfoType kind, AdapterDetails& details);
  int getAdapterInfoLegacy(const CIPAddr& addr, AdapterInfoType kind, AdapterDetails& details);
  // getAdapterInfo for a query; a failure is logged under the query's name
  // and location, except a refused IPv6 address where `quietOnIpv6`.
  int queryAdapterDetail(const char* function, const char* file, int line, const CIPAddr& addr, AdapterInfoType kind,
                         AdapterDetails& details, bool quietOnIpv6);

  // Wipes and frees a list buffer of either kind.
  static void freeAdapterList(void* list);

 private:
  bool physicalFlag(const IP_ADAPTER_ADDRESSES& adapter);

  PIP_ADAPTER_ADDRESSES cachedAdapterAddresses = nullptr;
};
