// A deadline on wall-clock time with a callback. No system timer is used: a
// timer fires only inside CTimerList::CheckExpired of its list's thread.
#pragma once

#include "vpn/Common/Utility/TimeValue.h"

#include <cstdint>

class CTimerList;

class ITimerCB {
 public:
  virtual void OnTimerExpired(void* userData, int32_t value) = 0;
  virtual ~ITimerCB() = default;
};

typedef void (*TimerCallback)(void* userData, int32_t value);

// The callback of a timer built without one: the timer is a deadline that
// its owner polls (expiry {0, 0} once it fired).
void defaultTimerCallback(void* userData, int32_t value);

class CTimer {
 public:
  // The callback form; a null callback becomes defaultTimerCallback. A
  // deadline timer is CTimer(&result, list).
  CTimer(int* result, CTimerList* list, TimerCallback callback = nullptr, void* userData = nullptr,
         int32_t value = 0);
  // The interface form: TIMER_ERROR_BAD_PARAMETER for a null callback object
  // (the timer is then a deadline like the one above).
  CTimer(int* result, CTimerList* list, ITimerCB* callbackObject, void* userData, int32_t value);
  ~CTimer();
  CTimer(const CTimer&) = delete;
  CTimer& operator=(const CTimer&) = delete;

  int setTimerList(CTimerList* list);
  // Sets the expiry to now plus `milliseconds`; a running timer moves.
  int StartTimer(uint32_t milliseconds);
  // Clears the expiry first (the callback may start the timer again), then
  // calls back; the callback may delete the timer.
  int processExpiredTimer();

  CTimerList* getTimerList() const { return list_; }
  bool isRunning() const { return running_; }
  void setRunning(bool running) { running_ = running; }
  const TimeValue& getExpiry() const { return expiry_; }

 private:
  int basicConstructor(CTimerList* list);

  CTimerList* list_ = nullptr;
  bool running_ = false;
  ITimerCB* callbackObject_ = nullptr;
  TimerCallback callback_ = nullptr;
  void* userData_;
  int32_t value_;
  TimeValue expiry_;
};
