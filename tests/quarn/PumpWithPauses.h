// Pumping for tests whose peer runs on another thread. With the clock frozen
// a wait that finds nothing returns at once, and a small segment may wait in
// the sender's stack for the previous one's acknowledgement, so bytes still on
// their way get short real pauses between pumps. The bound only stops a test
// that would otherwise hang.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

inline bool pumpWithPauses(const std::function<void()>& pumpOnce, const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    pumpOnce();
    if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}
