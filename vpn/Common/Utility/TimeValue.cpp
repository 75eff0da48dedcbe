#include <windows.h>

#include "vpn/Common/Utility/TimeValue.h"

namespace {

constexpr int64_t kMicrosecondsPerSecond = 1000000;
// From 1601-01-01 (FILETIME) to 1970-01-01, in milliseconds.
constexpr int64_t kFileTimeEpochMilliseconds = 11644473600000LL;

}  // namespace

void TimeValue::setNow() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;  // 100 ns
  int64_t milliseconds = static_cast<int64_t>(ticks / 10000) - kFileTimeEpochMilliseconds;
  seconds = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(milliseconds / 1000)));
  microseconds = static_cast<int32_t>((milliseconds % 1000) * 1000);
}

void TimeValue::add(const TimeValue& duration) {
  // In 64 bits: the sums of two 32-bit values may not fit in 32.
  int64_t micro = int64_t(microseconds) + duration.microseconds;
  int64_t carry = 0;
  if (micro >= kMicrosecondsPerSecond) {
    carry = micro / kMicrosecondsPerSecond;
    micro %= kMicrosecondsPerSecond;
  }
  // The seconds wrap like the 32-bit count they hold; compare reads them
  // across the wrap.
  uint32_t sum = uint32_t(seconds) + uint32_t(carry) + uint32_t(duration.seconds);
  seconds = static_cast<int32_t>(sum);
  microseconds = static_cast<int32_t>(micro);
}

int TimeValue::compare(const TimeValue& other) const {
  // The difference of the 32-bit counts read as signed: right for any two
  // times less than 68 years apart, also when one lies past the wrap.
  int32_t difference = static_cast<int32_t>(uint32_t(seconds) - uint32_t(other.seconds));
  if (difference != 0) return difference > 0 ? 1 : -1;
  if (microseconds != other.microseconds) return microseconds > other.microseconds ? 1 : -1;
  return 0;
}
