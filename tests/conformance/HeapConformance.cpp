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
