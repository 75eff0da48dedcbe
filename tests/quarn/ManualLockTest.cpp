#include "vpn/Common/Utility/ManualLock.h"

#include "testctl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

bool waitFor(const std::atomic<bool>& flag, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!flag && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return flag;
}

}  // namespace

TEST(ManualLock, UnlockCountsDownAndIsHarmlessAtZero) {
  CManualLock lock;
  lock.Lock();
  lock.Lock();
  unsigned leavesBefore = testctl::callCount("LeaveCriticalSection");
  EXPECT_EQ(lock.Unlock(), 1u);
  EXPECT_EQ(lock.Unlock(), 0u);
  EXPECT_EQ(testctl::callCount("LeaveCriticalSection"), leavesBefore + 2);
  EXPECT_EQ(lock.Unlock(), 0u);
  EXPECT_EQ(testctl::callCount("LeaveCriticalSection"), leavesBefore + 2) << "no leave at count 0";
}

TEST(ManualLock, DestructionReleasesEveryEntryThenDeletesTheSection) {
  unsigned live = testctl::liveCriticalSections();
  auto lock = std::make_unique<CManualLock>();
  EXPECT_EQ(testctl::liveCriticalSections(), live + 1);
  EXPECT_EQ(testctl::lastCriticalSectionSpinCount(), 500u);
  lock->Lock();
  lock->Lock();
  lock->Lock();
  unsigned leavesBefore = testctl::callCount("LeaveCriticalSection");
  lock.reset();
  EXPECT_EQ(testctl::callCount("LeaveCriticalSection"), leavesBefore + 3);
  EXPECT_EQ(testctl::liveCriticalSections(), live);
}

TEST(ManualLock, HolderLeftByAnExceptionReleasesExactlyOneEntry) {
  CManualLock lock;
  lock.Lock();
  try {
    CScopedManualLock hold(lock);
    throw std::runtime_error("inside the section");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(lock.Unlock(), 0u) << "the outer entry is still held";
  EXPECT_EQ(lock.Unlock(), 0u);
}

TEST(ManualLock, OtherThreadWaitsUntilTheHoldersLastUnlock) {
  CManualLock lock;
  lock.Lock();
  lock.Lock();
  std::atomic<bool> acquired{false};
  std::thread other([&] {
    CScopedManualLock hold(lock);
    acquired = true;
  });
  EXPECT_FALSE(waitFor(acquired, std::chrono::milliseconds(50)));
  lock.Unlock();
  EXPECT_FALSE(waitFor(acquired, std::chrono::milliseconds(50))) << "one entry is still held";
  lock.Unlock();
  EXPECT_TRUE(waitFor(acquired, std::chrono::seconds(10)));
  other.join();
}
