#include <windows.h>

#include "vpn/Common/Utility/TimerList.h"

#include "logging/DebugLog.h"
#include "logging/ErrorNames.h"
#include "vpn/Common/Utility/Timer.h"

#include <algorithm>

bool compareRunningTimers(const CTimer* left, const CTimer* right) {
  bool leftLast = !left || !left->getExpiry().isSet();
  bool rightLast = !right || !right->getExpiry().isSet();
  if (leftLast || rightLast) return !leftLast && rightLast;
  return left->getExpiry().compare(right->getExpiry()) < 0;
}

CTimerList::CTimerList() = default;

CTimerList::~CTimerList() {
  if (!timers_.empty()) {
    logDebugMessage("CTimerList::~CTimerList", SOURCE_LOCATION, 'E', "Deletion of timer list containing %d timers",
                    static_cast<int>(timers_.size()));
  }
  for (CTimer* timer : timers_) {
    timer->setTimerList(nullptr);
    timer->setRunning(false);
  }
}

int CTimerList::AddTimer(CTimer* timer) {
  if (!timer) return TIMERLIST_ERROR_BAD_PARAMETER;
  int code = timer->setTimerList(this);
  if (code != 0) {
    logDebugReturnCode("CTimerList::AddTimer", SOURCE_LOCATION, 'E', "CTimer::setTimerList", code, nullptr, nullptr);
    return code;
  }
  timer->setRunning(false);
  timers_.push_back(timer);
  return 0;
}

int CTimerList::RemoveTimer(CTimer* timer) {
  if (!timer) return TIMERLIST_ERROR_BAD_PARAMETER;
  auto found = std::find(timers_.begin(), timers_.end(), timer);
  if (found == timers_.end()) return TIMERLIST_ERROR_TIMER_NOT_FOUND;
  timers_.erase(found);
  int code = removeTimerFromRunning(timer);
  if (code != 0) {
    logDebugReturnCode("CTimerList::RemoveTimer", SOURCE_LOCATION, 'E', "CTimerList::removeTimerFromRunning", code,
                       nullptr, nullptr);
  }
  timer->setTimerList(nullptr);
  return code;
}

int CTimerList::addTimerToRunning(CTimer* timer) {
  if (!timer || timer->getTimerList() != this) return TIMERLIST_ERROR_BAD_PARAMETER;
  if (!timer->isRunning()) {
    running_.push_back(timer);
    timer->setRunning(true);
  }
  sorted_ = running_.size() == 1;
  return 0;
}

int CTimerList::removeTimerFromRunning(CTimer* timer) {
  if (!timer || timer->getTimerList() != this) return TIMERLIST_ERROR_BAD_PARAMETER;
  if (!timer->isRunning()) return 0;
  timer->setRunning(false);
  auto found = std::find(running_.begin(), running_.end(), timer);
  if (found == running_.end()) return TIMERLIST_ERROR_TIMER_NOT_FOUND;
  if (!sorted_ && found + 1 != running_.end()) {
    *found = running_.back();
    running_.pop_back();
  } else {
    running_.erase(found);
  }
  if (running_.size() <= 1) sorted_ = true;
  return 0;
}

int CTimerList::CheckExpired() {
  if (running_.empty()) return 0;
  if (!sorted_) {
    std::sort(running_.begin(), running_.end(), compareRunningTimers);
    sorted_ = true;
  }
  TimeValue now;
  now.setNow();
  while (!running_.empty()) {
    CTimer* timer = running_.front();
    if (!timer) {
      logDebugMessage("CTimerList::CheckExpired", SOURCE_LOCATION, 'E',
                      "Timer running list contains a NULL timer pointer");
      return TIMERLIST_ERROR_NULL_POINTER;
    }
    if (!timer->getExpiry().isSet()) {
      logDebugMessage("CTimerList::CheckExpired", SOURCE_LOCATION, 'E',
                      "Timer running list contains a timer that is not running");
      return TIMER_ERROR_TIMER_NOT_RUNNING;
    }
    if (timer->getExpiry().compare(now) > 0) return 0;
    // Out of the running set before the callback, which may start it again.
    timer->setRunning(false);
    running_.erase(running_.begin());
    int code = timer->processExpiredTimer();
    if (code != 0) {
      logDebugReturnCode("CTimerList::CheckExpired", SOURCE_LOCATION, 'E', "CTimer::processExpiredTimer", code,
                         nullptr, nullptr);
      return code;
    }
  }
  return 0;
}
