// One clock for the tick count, the wall clock and Sleep, so tests can freeze,
// step or offset time.
#include "shim.h"

#include "testctl.h"

#include <chrono>
#include <ctime>
#include <mutex>

namespace {

struct Clock {
  bool frozen = false;
  int64_t frozenWall = 0;
  int64_t frozenTick = 0;
  int64_t wallOffset = 0;
  int64_t tickOffset = 0;
  std::vector<DWORD> sleeps;
};

// Tests step the clock from their helper threads too: immortal, so that no
// thread ever meets them destroyed at exit.
std::mutex& clockLock = *new std::mutex;
Clock& machineClock = *new Clock;

// A machine has been up a while: tick counts near zero hide wrap-around bugs
// no better than large ones, but zero is a value code may treat as "unset".
constexpr int64_t kUptimeAtReset = 3600 * 1000;
const int64_t steadyAtStart = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count();

int64_t realWall() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t realTick() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
             .count() -
         steadyAtStart + kUptimeAtReset;
}

int64_t wallNow() { return machineClock.frozen ? machineClock.frozenWall : realWall() + machineClock.wallOffset; }
int64_t tickNow() { return machineClock.frozen ? machineClock.frozenTick : realTick() + machineClock.tickOffset; }

void advance(int64_t ms) {
  if (machineClock.frozen) {
    machineClock.frozenWall += ms;
    machineClock.frozenTick += ms;
  } else {
    machineClock.wallOffset += ms;
    machineClock.tickOffset += ms;
  }
}

void toSystemTime(int64_t unixMs, LPSYSTEMTIME out) {
  std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  *out = SYSTEMTIME{static_cast<WORD>(parts.tm_year + 1900), static_cast<WORD>(parts.tm_mon + 1),
                    static_cast<WORD>(parts.tm_wday),        static_cast<WORD>(parts.tm_mday),
                    static_cast<WORD>(parts.tm_hour),        static_cast<WORD>(parts.tm_min),
                    static_cast<WORD>(parts.tm_sec),         static_cast<WORD>(unixMs % 1000)};
}

}  // namespace

extern "C" DWORD WINAPI GetTickCount(void) { return static_cast<DWORD>(GetTickCount64()); }

extern "C" ULONGLONG WINAPI GetTickCount64(void) {
  std::lock_guard<std::mutex> guard(clockLock);
  return static_cast<ULONGLONG>(tickNow());
}

extern "C" void WINAPI GetSystemTime(LPSYSTEMTIME time) {
  std::lock_guard<std::mutex> guard(clockLock);
  toSystemTime(wallNow(), time);
}

extern "C" void WINAPI GetLocalTime(LPSYSTEMTIME time) { GetSystemTime(time); }

extern "C" void WINAPI GetSystemTimeAsFileTime(LPFILETIME time) {
  std::lock_guard<std::mutex> guard(clockLock);
  // 100-nanosecond intervals since 1601-01-01.
  uint64_t ticks = static_cast<uint64_t>(wallNow() + 11644473600000LL) * 10000;
  time->dwLowDateTime = static_cast<DWORD>(ticks);
  time->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

extern "C" void WINAPI Sleep(DWORD milliseconds) {
  std::lock_guard<std::mutex> guard(clockLock);
  machineClock.sleeps.push_back(milliseconds);
  advance(milliseconds);
}

namespace shim {

bool clockFrozen() {
  std::lock_guard<std::mutex> guard(clockLock);
  return machineClock.frozen;
}

void passTime(int64_t milliseconds) {
  std::lock_guard<std::mutex> guard(clockLock);
  advance(milliseconds);
}

void resetClock() {
  std::lock_guard<std::mutex> guard(clockLock);
  machineClock = Clock();
}

}  // namespace shim

namespace testctl {

void freezeClock(int64_t unixMilliseconds) {
  std::lock_guard<std::mutex> guard(clockLock);
  machineClock.frozenTick = tickNow();
  machineClock.frozenWall = unixMilliseconds;
  machineClock.frozen = true;
}

void freezeClockAt(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD milliseconds) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  freezeClock(static_cast<int64_t>(timegm(&parts)) * 1000 + milliseconds);
}

void stepClock(int64_t milliseconds) {
  std::lock_guard<std::mutex> guard(clockLock);
  advance(milliseconds);
}

void offsetWallClock(int64_t milliseconds) {
  std::lock_guard<std::mutex> guard(clockLock);
  if (machineClock.frozen) {
    machineClock.frozenWall += milliseconds;
  } else {
    machineClock.wallOffset += milliseconds;
  }
}

void offsetTickCount(int64_t milliseconds) {
  std::lock_guard<std::mutex> guard(clockLock);
  if (machineClock.frozen) {
    machineClock.frozenTick += milliseconds;
  } else {
    machineClock.tickOffset += milliseconds;
  }
}

std::vector<DWORD> sleeps() {
  std::lock_guard<std::mutex> guard(clockLock);
  return machineClock.sleeps;
}

}  // namespace testctl
