// COM initialisation: one apartment per thread, counted like the real one.
#include "shim.h"

#include "testctl.h"

#include <objbase.h>

#include <map>
#include <mutex>

namespace {

enum class Apartment { None, MultiThreaded, SingleThreaded };

struct ThreadCom {
  Apartment apartment = Apartment::None;
  unsigned initCount = 0;
};

struct ComState {
  std::mutex lock;
  std::map<DWORD, ThreadCom> threads;
  std::vector<DWORD> initCalls;
  unsigned uninitCalls = 0;
};

// Never destroyed: a thread's last CoUninitialize may come after static
// destruction began at exit.
ComState& com() {
  static auto* value = new ComState;
  return *value;
}

}  // namespace

// COINIT_DISABLE_OLE1DDE and COINIT_SPEED_OVER_MEMORY only tune what nothing
// here uses: DDE and COM's own memory.
extern "C" HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coInit) {
  DWORD id = GetCurrentThreadId();
  std::lock_guard<std::mutex> hold(com().lock);
  com().initCalls.push_back(coInit);
  if (auto error = shim::fault("CoInitializeEx")) return static_cast<HRESULT>(*error);
  shim::requireReserved("CoInitializeEx", "pvReserved", reinterpret_cast<uintptr_t>(reserved));
  shim::requireOnly("CoInitializeEx", "dwCoInit", coInit,
                    COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY);
  Apartment wanted = (coInit & COINIT_APARTMENTTHREADED) ? Apartment::SingleThreaded : Apartment::MultiThreaded;
  ThreadCom& thread = com().threads[id];
  if (thread.apartment == Apartment::None) {
    thread.apartment = wanted;
    thread.initCount = 1;
    return S_OK;
  }
  if (thread.apartment != wanted) return RPC_E_CHANGED_MODE;
  ++thread.initCount;
  return S_FALSE;
}

extern "C" void WINAPI CoUninitialize(void) {
  DWORD id = GetCurrentThreadId();
  std::lock_guard<std::mutex> hold(com().lock);
  ++com().uninitCalls;
  ThreadCom& thread = com().threads[id];
  if (thread.initCount == 0) return;
  if (--thread.initCount == 0) thread.apartment = Apartment::None;
}

namespace shim {

void resetCom() {
  std::lock_guard<std::mutex> hold(com().lock);
  com().threads.clear();
  com().initCalls.clear();
  com().uninitCalls = 0;
}

}  // namespace shim

namespace testctl {

std::vector<DWORD> coInitializeCalls() {
  std::lock_guard<std::mutex> hold(com().lock);
  return com().initCalls;
}

unsigned coUninitializeCalls() {
  std::lock_guard<std::mutex> hold(com().lock);
  return com().uninitCalls;
}

unsigned comInitCount() {
  DWORD id = GetCurrentThreadId();
  std::lock_guard<std::mutex> hold(com().lock);
  return com().threads[id].initCount;
}

}  // namespace testctl
