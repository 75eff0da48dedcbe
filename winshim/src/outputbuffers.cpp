// Buffers the stand-in fills for its callers.
#include "shim.h"

#include <cstring>

namespace shim {

void claimOutput(void* buffer, size_t bytes) {
  // Not zero: a caller that reads past the data must not find a terminator.
  std::memset(buffer, 0xCD, bytes);
}

}  // namespace shim
