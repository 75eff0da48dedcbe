// The heap's bookkeeping that other tests rely on to find unwiped buffers.
#include <gtest/gtest.h>

#include "testctl.h"

#include <cstring>

TEST(HeapBookkeeping, CountsLiveBlocksAndFreesOfUnwipedData) {
  HANDLE heap = GetProcessHeap();
  void* wiped = HeapAlloc(heap, 0, 16);
  void* dirty = HeapAlloc(heap, HEAP_ZERO_MEMORY, 16);
  ASSERT_NE(wiped, nullptr);
  ASSERT_NE(dirty, nullptr);
  EXPECT_EQ(testctl::liveHeapBlocks(), 2u);

  std::memset(wiped, 0, 16);
  static_cast<char*>(dirty)[15] = 'x';
  EXPECT_TRUE(HeapFree(heap, 0, wiped));
  EXPECT_EQ(testctl::unzeroedHeapFrees(), 0u) << "a block wiped before its free does not count";
  EXPECT_TRUE(HeapFree(heap, 0, dirty));
  EXPECT_EQ(testctl::unzeroedHeapFrees(), 1u);
  EXPECT_EQ(testctl::liveHeapBlocks(), 0u);
  EXPECT_FALSE(HeapFree(heap, 0, dirty)) << "a second free is refused";
}

TEST(HeapBookkeeping, AnArmedAllocationFails) {
  testctl::armFault("HeapAlloc", 2, 0);
  void* first = HeapAlloc(GetProcessHeap(), 0, 8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(HeapAlloc(GetProcessHeap(), 0, 8), nullptr);
  HeapFree(GetProcessHeap(), 0, first);
}

TEST(HeapBookkeeping, KeepsTheSizesOfTheLastFreedBlocks) {
  HANDLE heap = GetProcessHeap();
  for (size_t size : {31u, 0u, 65535u}) HeapFree(heap, 0, HeapAlloc(heap, HEAP_ZERO_MEMORY, size));
  EXPECT_EQ(testctl::recentHeapFreeSizes(), (std::vector<size_t>{31, 0, 65535}));
  EXPECT_FALSE(HeapFree(heap, 0, reinterpret_cast<void*>(0x10))) << "a refused free is not recorded";
  EXPECT_EQ(testctl::recentHeapFreeSizes().size(), 3u);

  for (size_t size = 1; size <= 100; ++size) HeapFree(heap, 0, HeapAlloc(heap, HEAP_ZERO_MEMORY, size));
  std::vector<size_t> recent = testctl::recentHeapFreeSizes();
  ASSERT_EQ(recent.size(), 64u);
  EXPECT_EQ(recent.front(), 37u);
  EXPECT_EQ(recent.back(), 100u);
}
