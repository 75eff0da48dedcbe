#pragma once

#include <cstddef>

namespace testctl {

// LocalAlloc blocks not yet freed.
size_t liveLocalBlocks();

}  // namespace testctl
