#include "shim.h"

#include "testctl.h"

#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

struct FaultPlan {
  unsigned calls = 0;
  std::map<unsigned, DWORD> failAt;  // call number -> error
  std::map<unsigned, std::function<void()>> runAt;  // call number -> test's action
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
  std::function<void()> action;
  std::optional<DWORD> error;
  {
    std::lock_guard<std::mutex> hold(plansMutex());
    FaultPlan& plan = plans()[function];
    ++plan.calls;
    auto run = plan.runAt.find(plan.calls);
    if (run != plan.runAt.end()) {
      action = std::move(run->second);
      plan.runAt.erase(run);
    }
    auto it = plan.failAt.find(plan.calls);
    if (it != plan.failAt.end()) {
      error = it->second;
      plan.failAt.erase(it);
    }
  }
  // Outside the lock: the action may call into the stand-in, or throw.
  if (action) action();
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
  shim::resetShell();
}

void armFault(const std::string& function, unsigned nth, DWORD error) {
  std::lock_guard<std::mutex> hold(plansMutex());
  FaultPlan& plan = plans()[function];
  plan.failAt[plan.calls + nth] = error;
}

void onCall(const std::string& function, unsigned nth, std::function<void()> action) {
  std::lock_guard<std::mutex> hold(plansMutex());
  FaultPlan& plan = plans()[function];
  plan.runAt[plan.calls + nth] = std::move(action);
}

unsigned callCount(const std::string& function) {
  std::lock_guard<std::mutex> hold(plansMutex());
  auto it = plans().find(function);
  return it == plans().end() ? 0 : it->second.calls;
}

}  // namespace testctl
