// The last error belongs to the thread that set it.
#include "Conformance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(LastErrorConformance, EachThreadHasItsOwn) {
  // Both threads set their error and read it back while the other one has set
  // its own; spinning on atomics makes no system call that could reset it.
  std::atomic<bool> otherSet{false}, mainChecked{false};
  DWORD seenByOther = 0;
  std::thread other([&] {
    SetLastError(ERROR_SERVICE_DISABLED);
    otherSet = true;
    while (!mainChecked) {
    }
    seenByOther = GetLastError();
  });
  while (!otherSet) {
  }
  SetLastError(ERROR_ACCESS_DENIED);
  DWORD seenByMain = GetLastError();
  mainChecked = true;
  other.join();
  EXPECT_EQ(seenByMain, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(seenByOther, static_cast<DWORD>(ERROR_SERVICE_DISABLED));
}
