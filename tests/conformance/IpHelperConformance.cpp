// IP Helper: the size protocol of both adapter lists, the loopback adapter
// as the address list shows it, its interface row, and the enumeration read
// from a real list.
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include "vpn/Common/Utility/NetInterface_win.h"

#include "Conformance.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

class IpHelperConformance : public testing::Test {
 protected:
  void SetUp() override { conformance::seedNetworkAdapters(); }
};

// The address list under the documented protocol: ask with no room, then
// with the size the call reported.
std::vector<unsigned char> addressList(ULONG flags) {
  ULONG size = 0;
  EXPECT_EQ(GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, nullptr, &size), static_cast<ULONG>(ERROR_BUFFER_OVERFLOW));
  EXPECT_GT(size, sizeof(IP_ADAPTER_ADDRESSES));
  std::vector<unsigned char> buffer(size);
  EXPECT_EQ(GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()),
                                 &size),
            static_cast<ULONG>(NO_ERROR));
  return buffer;
}

const IP_ADAPTER_ADDRESSES* loopbackOf(const std::vector<unsigned char>& buffer) {
  for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter; adapter = adapter->Next)
    if (adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) return adapter;
  return nullptr;
}

bool holdsIpv4Loopback(const IP_ADAPTER_ADDRESSES& adapter) {
  for (auto* unicast = adapter.FirstUnicastAddress; unicast; unicast = unicast->Next) {
    const SOCKADDR* address = unicast->Address.lpSockaddr;
    if (!address || address->sa_family != AF_INET) continue;
    EXPECT_GE(unicast->Address.iSockaddrLength, static_cast<INT>(sizeof(SOCKADDR_IN)));
    SOCKADDR_IN in;
    std::memcpy(&in, address, sizeof in);
    if (in.sin_addr.s_addr == htonl(INADDR_LOOPBACK)) return true;
  }
  return false;
}

}  // namespace

TEST_F(IpHelperConformance, AddressListReportsTheLoopbackAdapter) {
  std::vector<unsigned char> buffer = addressList(0);
  const IP_ADAPTER_ADDRESSES* loopback = loopbackOf(buffer);
  ASSERT_NE(loopback, nullptr);
  // The record reaches at least the fields the enumeration reads.
  EXPECT_GE(loopback->Length, offsetof(IP_ADAPTER_ADDRESSES, Luid) + sizeof(loopback->Luid));
  EXPECT_EQ(loopback->OperStatus, IfOperStatusUp);
  EXPECT_NE(loopback->IfIndex, 0u);
  EXPECT_NE(loopback->AdapterName, nullptr);
  EXPECT_TRUE(holdsIpv4Loopback(*loopback));
  EXPECT_NE(loopback->Luid.Value, 0u);
  // Every entry lies inside the caller's buffer.
  const unsigned char* begin = buffer.data();
  const unsigned char* end = begin + buffer.size();
  for (auto* unicast = loopback->FirstUnicastAddress; unicast; unicast = unicast->Next) {
    auto* at = reinterpret_cast<const unsigned char*>(unicast);
    EXPECT_TRUE(at >= begin && at < end);
  }
}

TEST_F(IpHelperConformance, TooSmallBufferReportsTheSizeNeeded) {
  ULONG size = 0;
  ASSERT_EQ(GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, nullptr, &size), static_cast<ULONG>(ERROR_BUFFER_OVERFLOW));
  std::vector<unsigned char> small(sizeof(IP_ADAPTER_ADDRESSES) / 2);
  ULONG smallSize = static_cast<ULONG>(small.size());
  EXPECT_EQ(GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, reinterpret_cast<PIP_ADAPTER_ADDRESSES>(small.data()),
                                 &smallSize),
            static_cast<ULONG>(ERROR_BUFFER_OVERFLOW));
  EXPECT_GT(smallSize, static_cast<ULONG>(small.size()));
}

TEST_F(IpHelperConformance, InfoListLeavesTheLoopbackOut) {
  ULONG size = 0;
  DWORD result = GetAdaptersInfo(nullptr, &size);
  if (result == ERROR_NO_DATA) return;  // only the loopback adapter: nothing to list
  ASSERT_EQ(result, static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  std::vector<unsigned char> buffer(size);
  ASSERT_EQ(GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()), &size), static_cast<DWORD>(NO_ERROR));
  for (auto* adapter = reinterpret_cast<const IP_ADAPTER_INFO*>(buffer.data()); adapter; adapter = adapter->Next) {
    EXPECT_NE(adapter->Type, static_cast<UINT>(IF_TYPE_SOFTWARE_LOOPBACK));
    EXPECT_STRNE(adapter->IpAddressList.IpAddress.String, "127.0.0.1");
  }
}

TEST_F(IpHelperConformance, InterfaceRowOfTheLoopbackByLuid) {
  std::vector<unsigned char> buffer = addressList(0);
  const IP_ADAPTER_ADDRESSES* loopback = loopbackOf(buffer);
  ASSERT_NE(loopback, nullptr);
  MIB_IF_ROW2 row;
  std::memset(&row, 0, sizeof row);
  row.InterfaceLuid = loopback->Luid;
  ASSERT_EQ(GetIfEntry2(&row), static_cast<DWORD>(NO_ERROR));
  EXPECT_EQ(row.InterfaceLuid.Value, loopback->Luid.Value);
  EXPECT_EQ(row.Type, static_cast<IFTYPE>(IF_TYPE_SOFTWARE_LOOPBACK));
  EXPECT_FALSE(row.InterfaceAndOperStatusFlags.HardwareInterface);

  MIB_IF_ROW2 missing;
  std::memset(&missing, 0, sizeof missing);
  missing.InterfaceLuid.Value = 0x00FFFFFFFFFFFFFFull;
  EXPECT_NE(GetIfEntry2(&missing), static_cast<DWORD>(NO_ERROR));
}

TEST_F(IpHelperConformance, EnumerationAndLoopbackInfoReadTheRealList) {
  std::vector<unsigned char> buffer = addressList(0);
  const IP_ADAPTER_ADDRESSES* loopback = loopbackOf(buffer);
  ASSERT_NE(loopback, nullptr);

  CNetInterface net;
  std::vector<NetInterfaceInfo> records;
  ASSERT_EQ(net.EnumerateInterfaces(records, true, false, true), 0);
  const NetInterfaceInfo* found = nullptr;
  for (const NetInterfaceInfo& record : records)
    if (!record.address.isIPv6Address() && record.address.isAddressValue(htonl(INADDR_LOOPBACK))) found = &record;
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->ifType, static_cast<uint32_t>(IF_TYPE_SOFTWARE_LOOPBACK));
  EXPECT_EQ(found->ifIndex, loopback->IfIndex);
  EXPECT_EQ(found->luid, loopback->Luid.Value);
  EXPECT_STREQ(found->adapterName, loopback->AdapterName);

  uint32_t index = 0;
  std::wstring name;
  ASSERT_EQ(net.GetLoopbackInfo(index, name), 0);
  EXPECT_EQ(index, loopback->IfIndex);
  EXPECT_EQ(name, loopback->FriendlyName ? std::wstring(loopback->FriendlyName) : std::wstring());
}

TEST_F(IpHelperConformance, AnUnknownFamilyIsRefused) {
  if (conformance::runsUnderWine()) GTEST_SKIP() << "Wine answers 111 as for a buffer too small; Windows documents 87";
  ULONG size = 0;
  EXPECT_EQ(GetAdaptersAddresses(99, 0, nullptr, nullptr, &size), static_cast<ULONG>(ERROR_INVALID_PARAMETER));
}
