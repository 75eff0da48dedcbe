// Critical sections that really block other threads; re-entrant for the owner.
#include "shim.h"

#include "testctl.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<unsigned> liveSections{0};
std::atomic<DWORD> lastSpinCount{0};

std::recursive_mutex* mutexOf(LPCRITICAL_SECTION section) {
  return static_cast<std::recursive_mutex*>(section->LockSemaphore);
}

}  // namespace

extern "C" BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) {
  // Cannot fail since Windows Vista; the call is only counted.
  shim::fault("InitializeCriticalSectionAndSpinCount");
  // The spin count is the low 24 bits; the high bit (preallocate the event)
  // has no effect since Windows Vista.
  *section = CRITICAL_SECTION{};
  section->SpinCount = spinCount & 0x00FFFFFF;
  lastSpinCount = spinCount & 0x00FFFFFF;
  section->LockSemaphore = new std::recursive_mutex;
  ++liveSections;
  return TRUE;
}

extern "C" void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section) {
  shim::fault("EnterCriticalSection");
  mutexOf(section)->lock();
  ++section->RecursionCount;
}

extern "C" void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section) {
  shim::fault("LeaveCriticalSection");
  --section->RecursionCount;
  mutexOf(section)->unlock();
}

extern "C" void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section) {
  shim::fault("DeleteCriticalSection");
  delete mutexOf(section);
  section->LockSemaphore = nullptr;
  --liveSections;
}

namespace shim {
// Sections of load-time globals outlive every test, so nothing is cleared here.
void resetSynch() {}
}  // namespace shim

namespace testctl {
unsigned liveCriticalSections() { return liveSections; }
DWORD lastCriticalSectionSpinCount() { return lastSpinCount; }
}  // namespace testctl
