// The timers of one thread and the running ones among them, in expiry order
// when `sorted`. The list owns no timer. Only the owning thread uses it;
// callbacks run inside CheckExpired and may start, stop or delete timers.
#pragma once

#include <vector>

class CTimer;

class CTimerList {
 public:
  CTimerList();
  ~CTimerList();
  CTimerList(const CTimerList&) = delete;
  CTimerList& operator=(const CTimerList&) = delete;

  int AddTimer(CTimer* timer);
  int RemoveTimer(CTimer* timer);
  int addTimerToRunning(CTimer* timer);
  int removeTimerFromRunning(CTimer* timer);
  // Fires every running timer whose expiry is at or before now.
  int CheckExpired();

  bool isSorted() const { return sorted_; }
  const std::vector<CTimer*>& getTimers() const { return timers_; }
  const std::vector<CTimer*>& getRunning() const { return running_; }

 private:
  bool sorted_ = true;
  std::vector<CTimer*> timers_;   // in the order they were added
  std::vector<CTimer*> running_;  // the started timers
};

// Orders the running set: earlier expiry first; null entries and timers
// without expiry last (and equal among themselves), so that std::sort gets
// the strict weak ordering it needs.
bool compareRunningTimers(const CTimer* left, const CTimer* right);
