// Process heap: zeroed allocations, sizes and freeing.
#include "Conformance.h"

#include <gtest/gtest.h>

TEST(HeapConformance, ZeroedBlocksHaveTheirSizeAndFreeOnce) {
  HANDLE heap = GetProcessHeap();
  ASSERT_NE(heap, nullptr);
  auto* block = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 26));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 26; ++i) EXPECT_EQ(block[i], 0) << i;
  EXPECT_GE(HeapSize(heap, 0, block), 26u);
  EXPECT_TRUE(HeapFree(heap, 0, block));
  EXPECT_TRUE(HeapFree(heap, 0, nullptr)) << "freeing null is allowed";
}

TEST(HeapConformance, SecureZeroMemoryZeroesExactlyTheGivenBytes) {
  unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(SecureZeroMemory(bytes + 1, 6), bytes + 1);
  const unsigned char expected[8] = {1, 0, 0, 0, 0, 0, 0, 8};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], expected[i]) << i;
  SecureZeroMemory(bytes, 0);
  EXPECT_EQ(bytes[0], 1) << "a count of 0 writes nothing";
}
