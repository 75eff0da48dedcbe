// The adapter-list buffers: the size protocol, every failure of it without
// a leak, and the kept list of the adapter cache.
#include "vpn/Common/Utility/NetInterface_win.h"

#include "logging/ErrorNames.h"

#include "LogCapture.h"
#include "NetInterfaceMachine.h"
#include "testctl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

const std::string kNoMemory = std::to_string(0x8007000Eu);

// No list block is left behind and none went back unwiped.
class NetInterfaceListBuffer : public testing::Test {
 protected:
  void SetUp() override { machine.seed(); }
  void TearDown() override {
    EXPECT_EQ(testctl::liveHeapBlocks(), 0u);
    EXPECT_EQ(testctl::unzeroedHeapFrees(), 0u);
  }
  NetMachine machine;
};

void armOverflows(const char* function, unsigned count) {
  for (unsigned nth = 1; nth <= count; ++nth) testctl::armFault(function, nth, ERROR_BUFFER_OVERFLOW);
}

TEST_F(NetInterfaceListBuffer, ListLargerThanTheFirstBufferIsFetchedAgain) {
  std::vector<testctl::SeededAdapter> many;
  for (int i = 0; i < 60; ++i) {
    testctl::SeededAdapter adapter = machine.ethernet;
    adapter.luid = freshLuid();
    many.push_back(adapter);
  }
  testctl::seedAdapters(many);
  CNetInterface net;
  std::vector<NetInterfaceInfo> records;
  ASSERT_EQ(net.EnumerateInterfaces(records, false, false, false), 0);
  EXPECT_EQ(records.size(), 60u * 7u);
  EXPECT_EQ(testctl::callCount("GetAdaptersAddresses"), 2u);
  EXPECT_EQ(testctl::callCount("HeapReAlloc"), 1u);
}

TEST_F(NetInterfaceListBuffer, FirstAddressListBufferHolds15000Bytes) {
  CNetInterface net;
  PIP_ADAPTER_ADDRESSES list = nullptr;
  ASSERT_EQ(net.getAdaptersAddrsInternal(&list, 0), 0);
  EXPECT_EQ(testctl::callCount("GetAdaptersAddresses"), 1u) << "the seeded machine fits the first buffer";
  CNetInterface::freeAdapterList(list);
  ASSERT_FALSE(testctl::recentHeapFreeSizes().empty());
  EXPECT_EQ(testctl::recentHeapFreeSizes().back(), 15000u);
}

TEST_F(NetInterfaceListBuffer, AddressListProtocol) {
  struct Case {
    const char* name;
    std::function<void()> arm;
    int status;
    unsigned calls;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"one overflow", [] { armOverflows("GetAdaptersAddresses", 1); }, 0, 2, {}},
      {"four overflows", [] { armOverflows("GetAdaptersAddresses", 4); }, 0, 5, {}},
      {"five overflows", [] { armOverflows("GetAdaptersAddresses", 5); },
       NETINTERFACE_ERROR_GETADAPTERSADDRESSES_BUFFER_OVERFLOW, 5,
       {"E CNetInterface::getAdaptersAddrsInternal ::GetAdaptersAddresses 111"}},
      {"other error", [] { testctl::armFault("GetAdaptersAddresses", 1, ERROR_NO_DATA); },
       NETINTERFACE_ERROR_GETADAPTERSADDRESSES_FAILED, 1,
       {"E CNetInterface::getAdaptersAddrsInternal ::GetAdaptersAddresses 232"}},
      {"error after an overflow",
       [] {
         armOverflows("GetAdaptersAddresses", 1);
         testctl::armFault("GetAdaptersAddresses", 2, ERROR_NOT_ENOUGH_MEMORY);
       },
       NETINTERFACE_ERROR_GETADAPTERSADDRESSES_FAILED, 2,
       {"E CNetInterface::getAdaptersAddrsInternal ::GetAdaptersAddresses 8"}},
      {"allocation", [] { testctl::armFault("HeapAlloc", 1, 0); }, NETINTERFACE_ERROR_MEMALLOC_FAILED, 0,
       {"E CNetInterface::getAdaptersAddrsInternal malloc " + kNoMemory}},
      {"resize",
       [] {
         armOverflows("GetAdaptersAddresses", 1);
         testctl::armFault("HeapReAlloc", 1, 0);
       },
       NETINTERFACE_ERROR_MEMALLOC_FAILED, 1, {"E CNetInterface::getAdaptersAddrsInternal realloc " + kNoMemory}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testctl::reset();
    machine.seed();
    c.arm();
    LogCapture log;
    CNetInterface net;
    PIP_ADAPTER_ADDRESSES list = reinterpret_cast<PIP_ADAPTER_ADDRESSES>(&net);
    EXPECT_EQ(net.getAdaptersAddrsInternal(&list, 0), c.status);
    EXPECT_EQ(testctl::callCount("GetAdaptersAddresses"), c.calls);
    EXPECT_EQ(log.calls(), c.log);
    if (c.status == 0) {
      ASSERT_NE(list, nullptr);
      EXPECT_STREQ(list->AdapterName, "{LOOP}");
      CNetInterface::freeAdapterList(list);
    } else {
      EXPECT_EQ(list, nullptr);
    }
    EXPECT_EQ(testctl::liveHeapBlocks(), 0u);
  }
}

TEST_F(NetInterfaceListBuffer, InfoListProtocol) {
  struct Case {
    const char* name;
    std::function<void()> arm;
    int status;
    unsigned calls;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"size query then list", [] {}, 0, 2, {}},
      {"one more overflow", [] { armOverflows("GetAdaptersInfo", 2); }, 0, 3, {}},
      {"five overflows", [] { armOverflows("GetAdaptersInfo", 5); }, NETINTERFACE_ERROR_GETADAPTERINFO_BUFFER_OVERFLOW,
       5, {"E CNetInterface::getAdaptersInfo ::GetAdaptersInfo 111"}},
      {"other error", [] { testctl::armFault("GetAdaptersInfo", 1, ERROR_NO_DATA); },
       NETINTERFACE_ERROR_GETADAPTERINFO_FAILED, 1, {"E CNetInterface::getAdaptersInfo ::GetAdaptersInfo 232"}},
      {"allocation", [] { testctl::armFault("HeapAlloc", 1, 0); }, NETINTERFACE_ERROR_MEMALLOC_FAILED, 1,
       {"E CNetInterface::getAdaptersInfo malloc " + kNoMemory}},
      {"resize",
       [] {
         armOverflows("GetAdaptersInfo", 2);
         testctl::armFault("HeapReAlloc", 1, 0);
       },
       NETINTERFACE_ERROR_MEMALLOC_FAILED, 2, {"E CNetInterface::getAdaptersInfo realloc " + kNoMemory}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testctl::reset();
    machine.seed();
    c.arm();
    LogCapture log;
    CNetInterface net;
    PIP_ADAPTER_INFO list = reinterpret_cast<PIP_ADAPTER_INFO>(&net);
    EXPECT_EQ(net.getAdaptersInfo(&list), c.status);
    EXPECT_EQ(testctl::callCount("GetAdaptersInfo"), c.calls);
    EXPECT_EQ(log.calls(), c.log);
    if (c.status == 0) {
      ASSERT_NE(list, nullptr);
      EXPECT_STREQ(list->AdapterName, "{ETH}");  // no loopback in the legacy list
      EXPECT_STREQ(list->IpAddressList.Next->IpAddress.String, "172.16.5.6");
      EXPECT_STREQ(list->IpAddressList.Next->IpMask.String, "255.255.0.0");
      EXPECT_STREQ(list->GatewayList.Next->IpAddress.String, "172.16.0.1");
      EXPECT_EQ(list->DhcpEnabled, 1u);
      CNetInterface::freeAdapterList(list);
    } else {
      EXPECT_EQ(list, nullptr);
    }
    EXPECT_EQ(testctl::liveHeapBlocks(), 0u);
  }
}

TEST_F(NetInterfaceListBuffer, CachedListServesEnumerationsUntilReleased) {
  {
    CNetInterface net;
    net.EnableAdapterCache();
    std::vector<NetInterfaceInfo> records;
    ASSERT_EQ(net.EnumerateInterfaces(records, false, false, false), 0);
    ASSERT_EQ(net.EnumerateInterfaces(records, true, true, true), 0);
    EXPECT_THAT(testctl::adapterAddressCalls(), ElementsAre(0x10u));
    EXPECT_EQ(testctl::liveHeapBlocks(), 1u);

    // The cached list shows the adapters as they were when it was fetched.
    testctl::seedAdapters({machine.loopback});
    ASSERT_EQ(net.EnumerateInterfaces(records, false, true, true), 0);
    EXPECT_FALSE(records.empty());

    net.ReleaseAdapterCache();
    EXPECT_EQ(testctl::liveHeapBlocks(), 0u);
    ASSERT_EQ(net.EnumerateInterfaces(records, false, true, true), 0);
    EXPECT_TRUE(records.empty());
    EXPECT_THAT(testctl::adapterAddressCalls(), ElementsAre(0x10u, 0x10u));

    // A gateway query needs gateways: always a fresh list, freed after use.
    CIPAddr gateway;
    net.GetGatewayAddress(ip("127.0.0.1"), gateway);
    net.GetGatewayAddress(ip("127.0.0.1"), gateway);
    EXPECT_THAT(testctl::adapterAddressCalls(), ElementsAre(0x10u, 0x10u, 0x80u, 0x80u));
    EXPECT_EQ(testctl::liveHeapBlocks(), 1u);
  }
  // The destructor freed the kept list.
}

TEST_F(NetInterfaceListBuffer, ReleaseThroughTheObjectKeepsOnlyTheCachedList) {
  CNetInterface net;
  net.EnableAdapterCache();
  PIP_ADAPTER_ADDRESSES cached = nullptr, again = nullptr, fresh = nullptr;
  ASSERT_EQ(net.GetAdaptersAddrs(&cached, 0), 0);
  ASSERT_EQ(net.GetAdaptersAddrs(&again, GAA_FLAG_INCLUDE_PREFIX), 0);
  EXPECT_EQ(again, cached);
  ASSERT_EQ(net.GetAdaptersAddrs(&fresh, GAA_FLAG_INCLUDE_GATEWAYS), 0);
  EXPECT_NE(fresh, cached);
  EXPECT_EQ(testctl::liveHeapBlocks(), 2u);
  net.releaseAdaptersAddrs(fresh);
  net.releaseAdaptersAddrs(cached);
  EXPECT_EQ(testctl::liveHeapBlocks(), 1u);
  net.ReleaseAdapterCache();
  EXPECT_EQ(testctl::liveHeapBlocks(), 0u);
}

TEST_F(NetInterfaceListBuffer, WithoutCachingEveryRequestFetches) {
  CNetInterface net;
  std::vector<NetInterfaceInfo> records;
  ASSERT_EQ(net.EnumerateInterfaces(records, false, true, true), 0);
  ASSERT_EQ(net.EnumerateInterfaces(records, false, true, true), 0);
  net.ReleaseAdapterCache();
  EXPECT_THAT(testctl::adapterAddressCalls(), ElementsAre(0u, 0u));
  EXPECT_EQ(testctl::liveHeapBlocks(), 0u);
}

TEST_F(NetInterfaceListBuffer, FailedFetchLeavesTheCacheEmpty) {
  CNetInterface net;
  net.EnableAdapterCache();
  testctl::armFault("GetAdaptersAddresses", 1, ERROR_NOT_ENOUGH_MEMORY);
  LogCapture log;
  std::vector<NetInterfaceInfo> records;
  EXPECT_EQ(net.EnumerateInterfaces(records, false, true, true), NETINTERFACE_ERROR_GETADAPTERSADDRESSES_FAILED);
  EXPECT_EQ(testctl::liveHeapBlocks(), 0u);
  const std::string code = LogCapture::codeText(NETINTERFACE_ERROR_GETADAPTERSADDRESSES_FAILED);
  EXPECT_THAT(log.calls(),
              ElementsAre("E CNetInterface::getAdaptersAddrsInternal ::GetAdaptersAddresses 8",
                          "E CNetInterface::GetAdaptersAddrs CNetInterface::getAdaptersAddrsInternal " + code,
                          "E CNetInterface::EnumerateInterfaces CNetInterface::GetAdaptersAddrs " + code));
  // Caching stays on: the next request fetches and keeps the list.
  ASSERT_EQ(net.EnumerateInterfaces(records, false, true, true), 0);
  ASSERT_EQ(net.EnumerateInterfaces(records, false, true, true), 0);
  EXPECT_THAT(testctl::adapterAddressCalls(), ElementsAre(0x10u, 0x10u));
  net.ReleaseAdapterCache();
}

TEST_F(NetInterfaceListBuffer, EmptyMachineAnswersNoData) {
  testctl::seedAdapters({});
  CNetInterface net;
  LogCapture log;
  CIPAddrList addresses;
  EXPECT_EQ(net.EnumerateInterfaceAddr(addresses), NETINTERFACE_ERROR_GETADAPTERSADDRESSES_FAILED);
  EXPECT_EQ(addresses.size(), 0u);
  uint32_t index = 5;
  // Both lists answer ERROR_NO_DATA: the details fall back and fail.
  EXPECT_EQ(net.GetIndex(ip("10.1.2.3"), index), NETINTERFACE_ERROR_GETADAPTERINFO_FAILED);
  EXPECT_EQ(index, 0u);
}

}  // namespace
