// Time: Sleep returns at once and records what was asked, so waits of a
// second cost nothing in tests.
#include "shim.h"

#include "testctl.h"

#include <vector>

namespace {
std::vector<DWORD> sleeps;
}

extern "C" void WINAPI Sleep(DWORD milliseconds) {
  shim::fault("Sleep");
  sleeps.push_back(milliseconds);
  shim::clobberLastError();
}

namespace shim {
void resetClock() { sleeps.clear(); }
}  // namespace shim

namespace testctl {
const std::vector<DWORD>& sleepCalls() { return sleeps; }
}  // namespace testctl
