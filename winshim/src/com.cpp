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

std::mutex comLock;
std::map<DWORD, ThreadCom> threads;
std::vector<DWORD> initCalls;
unsigned uninitCalls = 0;

}  // namespace

extern "C" HRESULT WINAPI CoInitializeEx(LPVOID, DWORD coInit) {
  DWORD id = GetCurrentThreadId();
  std::lock_guard<std::mutex> hold(comLock);
  initCalls.push_back(coInit);
  if (auto error = shim::fault("CoInitializeEx")) return static_cast<HRESULT>(*error);
  Apartment wanted = (coInit & COINIT_APARTMENTTHREADED) ? Apartment::SingleThreaded : Apartment::MultiThreaded;
  ThreadCom& com = threads[id];
  if (com.apartment == Apartment::None) {
    com.apartment = wanted;
    com.initCount = 1;
    return S_OK;
  }
  if (com.apartment != wanted) return RPC_E_CHANGED_MODE;
  ++com.initCount;
  return S_FALSE;
}

extern "C" void WINAPI CoUninitialize(void) {
  DWORD id = GetCurrentThreadId();
  std::lock_guard<std::mutex> hold(comLock);
  ++uninitCalls;
  ThreadCom& com = threads[id];
  if (com.initCount == 0) return;
  if (--com.initCount == 0) com.apartment = Apartment::None;
}

namespace shim {

void resetCom() {
  std::lock_guard<std::mutex> hold(comLock);
  threads.clear();
  initCalls.clear();
  uninitCalls = 0;
}

}  // namespace shim

namespace testctl {

std::vector<DWORD> coInitializeCalls() {
  std::lock_guard<std::mutex> hold(comLock);
  return initCalls;
}

unsigned coUninitializeCalls() {
  std::lock_guard<std::mutex> hold(comLock);
  return uninitCalls;
}

unsigned comInitCount() {
  DWORD id = GetCurrentThreadId();
  std::lock_guard<std::mutex> hold(comLock);
  return threads[id].initCount;
}

}  // namespace testctl
