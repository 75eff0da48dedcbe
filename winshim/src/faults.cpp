#include "shim.h"

#include "testctl.h"

#include <map>
#include <vector>

namespace {

struct FaultPlan {
  unsigned calls = 0;
  std::map<unsigned, DWORD> failAt;  // call number -> error
};

std::map<std::string, FaultPlan>& plans() {
  static std::map<std::string, FaultPlan> value;
  return value;
}

thread_local DWORD lastError = 0;

}  // namespace

extern "C" DWORD WINAPI GetLastError(void) { return lastError; }
extern "C" void WINAPI SetLastError(DWORD error) { lastError = error; }

namespace shim {

std::optional<DWORD> fault(const char* function) {
  FaultPlan& plan = plans()[function];
  ++plan.calls;
  auto it = plan.failAt.find(plan.calls);
  if (it == plan.failAt.end()) return std::nullopt;
  DWORD error = it->second;
  plan.failAt.erase(it);
  return error;
}

void clobberLastError() { lastError = 0x0BADF00D; }

void resetFaults() {
  plans().clear();
  lastError = 0;
}

}  // namespace shim

namespace testctl {

void reset() {
  shim::resetFaults();
  shim::resetCharset();
  shim::resetDebugOutput();
  shim::resetHeap();
  shim::resetHandles();
  shim::resetLocalMemory();
  shim::resetObjects();
  shim::resetProcesses();
  shim::resetClock();
  shim::resetSession();
  shim::resetServices();
  shim::resetSetupApi();
}

void armFault(const std::string& function, unsigned nth, DWORD error) {
  FaultPlan& plan = plans()[function];
  plan.failAt[plan.calls + nth] = error;
}

unsigned callCount(const std::string& function) {
  auto it = plans().find(function);
  return it == plans().end() ? 0 : it->second.calls;
}

}  // namespace testctl
