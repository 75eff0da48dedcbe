#include "shim.h"

#include <cstdio>
#include <cstdlib>

namespace shim {

void unmodelled(const char* call, const char* what, unsigned long long value) {
  std::fprintf(stderr, "winshim: %s: %s 0x%llX is not modelled\n", call, what, value);
  std::fflush(stderr);
  std::abort();
}

void requireOnly(const char* call, const char* what, unsigned long long value, unsigned long long modelled) {
  if (value & ~modelled) unmodelled(call, what, value & ~modelled);
}

void requireReserved(const char* call, const char* what, unsigned long long value) {
  if (value != 0) unmodelled(call, what, value);
}

}  // namespace shim
