#include "vpn/Common/Utility/ManualLock.h"

namespace {
constexpr DWORD kSpinCount = 500;
}

CManualLock::CManualLock() : entries_(0) {
  // Cannot fail on the systems this library supports.
  InitializeCriticalSectionAndSpinCount(&section_, kSpinCount);
}

CManualLock::~CManualLock() {
  while (Unlock() != 0) {
  }
  DeleteCriticalSection(&section_);
}

void CManualLock::Lock() {
  EnterCriticalSection(&section_);
  ++entries_;
}

uint32_t CManualLock::Unlock() {
  if (entries_ == 0) return 0;
  uint32_t left = --entries_;
  LeaveCriticalSection(&section_);
  return left;
}
