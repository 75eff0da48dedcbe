// The clock controls that tests of deadlines and reboot names rely on.
#include <gtest/gtest.h>

#include "testctl.h"

TEST(ClockControl, AFrozenClockMovesOnlyBySteppingAndSleeping) {
  testctl::freezeClockAt(2027, 3, 4, 5, 6, 7, 890);
  SYSTEMTIME local;
  GetLocalTime(&local);
  EXPECT_EQ(local.wYear, 2027);
  EXPECT_EQ(local.wMonth, 3);
  EXPECT_EQ(local.wDay, 4);
  EXPECT_EQ(local.wHour, 5);
  EXPECT_EQ(local.wMinute, 6);
  EXPECT_EQ(local.wSecond, 7);
  EXPECT_EQ(local.wMilliseconds, 890);
  EXPECT_EQ(local.wDayOfWeek, 4) << "a Thursday";

  ULONGLONG tick = GetTickCount64();
  Sleep(60000);
  testctl::stepClock(500);
  EXPECT_EQ(GetTickCount64() - tick, 60500u);
  GetLocalTime(&local);
  EXPECT_EQ(local.wMinute, 7);
  EXPECT_EQ(local.wSecond, 8) << "7.890 s and 60.5 s later";
  EXPECT_EQ(testctl::sleeps(), std::vector<DWORD>{60000});
}

TEST(ClockControl, AWallClockOffsetLeavesTheTickCountAlone) {
  testctl::freezeClock(0);
  ULONGLONG tick = GetTickCount64();
  testctl::offsetWallClock(-3600 * 1000);
  EXPECT_EQ(GetTickCount64(), tick);
  SYSTEMTIME utc;
  GetSystemTime(&utc);
  EXPECT_EQ(utc.wYear, 1969);
  EXPECT_EQ(utc.wHour, 23);
}
