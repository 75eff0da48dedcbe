// A re-entrant lock over a critical section that counts its open entries,
// so that an extra release is harmless and destruction releases what is held.
#pragma once

#include <windows.h>

#include <cstdint>

class CManualLock {
 public:
  CManualLock();
  virtual ~CManualLock();
  CManualLock(const CManualLock&) = delete;
  CManualLock& operator=(const CManualLock&) = delete;

  void Lock();
  // Releases one entry and returns the entries still held; 0 without a call
  // to LeaveCriticalSection when none is held.
  uint32_t Unlock();

 private:
  CRITICAL_SECTION section_;
  uint32_t entries_;
};

// Holds one entry of a lock for the length of a block.
class CScopedManualLock {
 public:
  explicit CScopedManualLock(CManualLock& lock) : lock_(&lock) { lock_->Lock(); }
  ~CScopedManualLock() { lock_->Unlock(); }
  CScopedManualLock(const CScopedManualLock&) = delete;
  CScopedManualLock& operator=(const CScopedManualLock&) = delete;

 private:
  CManualLock* lock_;
};
