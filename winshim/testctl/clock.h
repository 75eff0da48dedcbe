#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace testctl {

// The clock runs with real time after a reset. Frozen, it moves only when a
// test steps it or the code sleeps, so deadlines of seconds take no time.
void freezeClock(int64_t unixMilliseconds);
void freezeClockAt(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD milliseconds = 0);

// Moves the wall clock and the tick count together, as time passing does.
void stepClock(int64_t milliseconds);

// Moves the wall clock alone, as a change of the system time does.
void offsetWallClock(int64_t milliseconds);

// Every Sleep call's milliseconds, in order. Sleep returns at once and
// counts as that much time passing.
std::vector<DWORD> sleeps();

}  // namespace testctl
