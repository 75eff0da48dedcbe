// The events of one thread, waited on together: at most 64, front entries
// (type 1) first, then overlapped entries (type 2). The list owns neither the
// events nor their handles. Only the thread that waits on it may change it;
// callbacks run inside WaitOnEvents and may add or remove events.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class CCEvent;

constexpr size_t kMaxEventListSize = 64;
constexpr DWORD kEventListWaitMilliseconds = 1000;

class CEventList {
 public:
  CEventList();
  ~CEventList();
  CEventList(const CEventList&) = delete;
  CEventList& operator=(const CEventList&) = delete;

  int AddEvent(CCEvent* event);
  int RemoveEvent(CCEvent* event);
  // Waits up to one second for any event while dispatching the thread's
  // messages, then handles the signalled one; EVENT_ERROR_WAIT_TIMEOUT when
  // none was signalled (not logged: the caller decides whether to go on).
  int WaitOnEvents();
  // Handles the overlapped entries from `start` on whose operation completed.
  int checkOverlappedEvents(uint32_t start);

  uint32_t getFrontCount() const { return frontCount_; }
  const std::vector<CCEvent*>& getEvents() const { return events_; }
  const std::vector<HANDLE>& getHandles() const { return handles_; }

 private:
  uint32_t frontCount_ = 0;
  std::vector<CCEvent*> events_;
  std::vector<HANDLE> handles_;  // handles_[i] is the handle of events_[i]
};
