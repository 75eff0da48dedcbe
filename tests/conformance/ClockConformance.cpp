// Clock: the wall clock in its two forms agrees, the tick count moves forward
// and a sleep lets at least about that much time pass.
#include "Conformance.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace {

int64_t unixSeconds(const FILETIME& time) {
  uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10000000) - 11644473600LL;
}

TEST(ClockConformance, SystemTimeAndFileTimeAgree) {
  FILETIME fileTime;
  SYSTEMTIME systemTime;
  GetSystemTimeAsFileTime(&fileTime);
  GetSystemTime(&systemTime);
  int64_t seconds = unixSeconds(fileTime);
  EXPECT_GT(seconds, 1700000000) << "after 2023";
  int64_t secondOfDay = systemTime.wHour * 3600 + systemTime.wMinute * 60 + systemTime.wSecond;
  int64_t fromFileTime = seconds % 86400;
  EXPECT_LE(std::llabs(secondOfDay - fromFileTime), 2);
  EXPECT_GE(systemTime.wMonth, 1);
  EXPECT_LE(systemTime.wMonth, 12);
  EXPECT_LT(systemTime.wMilliseconds, 1000);
  EXPECT_LT(systemTime.wDayOfWeek, 7);
}

TEST(ClockConformance, SleepingLetsTheTickCountAdvance) {
  ULONGLONG before = GetTickCount64();
  Sleep(50);
  ULONGLONG after = GetTickCount64();
  // The tick count moves in steps of up to 16 ms.
  EXPECT_GE(after - before, 50u - 16u);
}

}  // namespace
