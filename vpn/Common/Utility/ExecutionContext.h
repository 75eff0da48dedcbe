// What everything waiting on one thread shares: one event list and one timer
// list. Contexts live in a process-wide registry by index (only 0 is used),
// counted: each user acquires one and releases it, the last release deletes.
#pragma once

#include "vpn/Common/Utility/TimerList.h"
#include "vpn/include/EventList.h"

#include <cstdint>
#include <vector>

class CExecutionContext {
 public:
  // Creates context 0 holding one acquisition, which the caller owns.
  // EXECUTIONCONTEXT_ERROR_ALREADY_INITIALIZED (and *out null) while one exists.
  static int CreateMultitonInstance(CExecutionContext** out);
  // One more acquisition; null when the index holds no context.
  static CExecutionContext* acquireInstance(uint32_t index);
  // Gives back one acquisition; the pointer must not be used afterwards.
  static void releaseInstance(CExecutionContext* context);

  CExecutionContext();
  CExecutionContext(const CExecutionContext&) = delete;
  CExecutionContext& operator=(const CExecutionContext&) = delete;

  uint32_t getInstanceIndex() const { return instanceIndex_; }
  CEventList& getEventList() { return eventList_; }
  CTimerList& getTimerList() { return timerList_; }

 private:
  ~CExecutionContext() = default;  // through releaseInstance only

  uint32_t instanceIndex_ = 0;
  // Declared in this order so that the timer list is destroyed first.
  CEventList eventList_;
  CTimerList timerList_;
};

struct MultitonEntry {
  CExecutionContext* instance;
  uint32_t acquisitionCount;
};

// The registry, indexed by instance index; guarded by MultitonLock. Defined
// with the other load-time globals (Globals.cpp).
extern std::vector<MultitonEntry> MultitonInstances;
