#include "shim.h"

#include "testctl.h"

#include <map>
#include <mutex>
#include <vector>

namespace {

struct FaultPlan {
  unsigned calls = 0;
  std::map<unsigned, DWORD> failAt;  // call number -> error
};

// Calls may come from several threads of a test at once, and a thread that
// the test started may still make one while static destruction runs at exit:
// both are never destroyed.
std::mutex& plansMutex() {
  static auto* value = new std::mutex;
  return *value;
}

std::map<std::string, FaultPlan>& plans() {
  static auto* value = new std::map<std::string, FaultPlan>;
  return *value;
}

thread_local DWORD lastError = 0;

}  // namespace

extern "C" DWORD WINAPI GetLastError(void) { return lastError; }
extern "C" void WINAPI SetLastError(DWORD error) { lastError = error; }

namespace shim {

std::optional<DWORD> fault(const char* function) {
  std::lock_guard<std::mutex> hold(plansMutex());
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
  std::lock_guard<std::mutex> hold(plansMutex());
  plans().clear();
  lastError = 0;
}

}  // namespace shim

namespace testctl {

void reset() {
  shim::resetFaults();
  shim::resetCharset();
  shim::resetClock();
  shim::resetDebugOutput();
  shim::resetHeap();
  shim::resetHandles();
  shim::resetLocalMemory();
  shim::resetObjects();
  shim::resetProcesses();
  shim::resetSession();
  shim::resetServices();
  shim::resetSetupApi();
  shim::resetSynch();
  shim::resetLibLoader();
  shim::resetMessages();
  shim::resetSysInfo();
  shim::resetFiles();
  shim::resetSecurity();
  shim::resetEnvironment();
  shim::resetRegistry();
  shim::resetAccounts();
  shim::resetWaits();
  shim::resetThreads();
  shim::resetCom();
  shim::resetWinsock();
  shim::resetQwave();
  shim::resetIpHelper();
}

void armFault(const std::string& function, unsigned nth, DWORD error) {
  std::lock_guard<std::mutex> hold(plansMutex());
  FaultPlan& plan = plans()[function];
  plan.failAt[plan.calls + nth] = error;
}

unsigned callCount(const std::string& function) {
  std::lock_guard<std::mutex> hold(plansMutex());
  auto it = plans().find(function);
  return it == plans().end() ? 0 : it->second.calls;
}

}  // namespace testctl
