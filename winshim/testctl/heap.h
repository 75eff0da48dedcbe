#pragma once

#include <cstddef>
#include <vector>

namespace testctl {

// Heap blocks allocated and not yet freed.
size_t liveHeapBlocks();

// Blocks freed while still holding a non-zero byte (outside data must be
// wiped before its buffer goes back to the heap).
size_t unzeroedHeapFrees();

// Sizes of the blocks freed last, oldest first; at most the last 64.
std::vector<size_t> recentHeapFreeSizes();

// GlobalAlloc blocks not yet given back with GlobalFree.
size_t liveGlobalBlocks();

}  // namespace testctl
