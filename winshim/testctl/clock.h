#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace testctl {

// The clock runs with real time after a reset. Frozen, it moves only when a
// test steps it, the code sleeps or a wait with a time-out finds nothing to
// wake it: such a wait returns at once and lets its whole time-out pass, so
// deadlines of seconds take no time. With the clock running, waits block for
// real (see testctl/waits.h).
void freezeClock(int64_t unixMilliseconds);
void freezeClockAt(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD milliseconds = 0);

// Moves the wall clock and the tick count together, as time passing does.
void stepClock(int64_t milliseconds);

// Moves the wall clock alone, as a change of the system time does.
void offsetWallClock(int64_t milliseconds);

// Moves the tick count alone, e.g. to just before its 32-bit wrap.
void offsetTickCount(int64_t milliseconds);

// Every Sleep call's milliseconds, in order. Sleep returns at once and
// counts as that much time passing.
std::vector<DWORD> sleeps();

}  // namespace testctl
