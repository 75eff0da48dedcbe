// An absolute wall-clock time, or a duration to add to one: seconds since
// 1970-01-01 UTC and the microseconds within the second. {0, 0} is "not set".
#pragma once

#include <cstdint>

struct TimeValue {
  int32_t seconds = 0;
  int32_t microseconds = 0;

  // The system clock with millisecond resolution. Wall-clock time: a change
  // of the system time moves every deadline taken from it.
  void setNow();
  // Adds a duration; the 32-bit seconds wrap (past 2038-01-19 03:14:07 UTC).
  void add(const TimeValue& duration);
  // 1 when this is later than `other`, -1 when earlier, 0 when equal; the
  // seconds compare across their wrap (times less than 68 years apart).
  int compare(const TimeValue& other) const;
  bool isSet() const { return seconds != 0 || microseconds != 0; }
};
