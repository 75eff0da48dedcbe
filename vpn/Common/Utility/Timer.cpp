#include <windows.h>

#include "vpn/Common/Utility/Timer.h"

#include "logging/DebugLog.h"
#include "logging/ErrorNames.h"
#include "vpn/Common/Utility/TimerList.h"

void defaultTimerCallback(void*, int32_t) {}

CTimer::CTimer(int* result, CTimerList* list, TimerCallback callback, void* userData, int32_t value)
    : callback_(callback ? callback : defaultTimerCallback), userData_(userData), value_(value) {
  int code = basicConstructor(list);
  if (code != 0) {
    logDebugReturnCode("CTimer::CTimer", SOURCE_LOCATION, 'E', "CTimer::basicConstructor", code, nullptr, nullptr);
  }
  if (result) *result = code;
}

CTimer::CTimer(int* result, CTimerList* list, ITimerCB* callbackObject, void* userData, int32_t value)
    : callbackObject_(callbackObject),
      callback_(callbackObject ? nullptr : defaultTimerCallback),
      userData_(userData),
      value_(value) {
  int code = basicConstructor(list);
  if (code != 0) {
    logDebugReturnCode("CTimer::CTimer", SOURCE_LOCATION, 'E', "CTimer::basicConstructor", code, nullptr, nullptr);
  } else if (!callbackObject) {
    code = TIMER_ERROR_BAD_PARAMETER;
  }
  if (result) *result = code;
}

int CTimer::basicConstructor(CTimerList* list) {
  if (!list) return 0;
  int code = list->AddTimer(this);
  if (code != 0) {
    logDebugReturnCode("CTimer::basicConstructor", SOURCE_LOCATION, 'E', "CTimerList::AddTimer", code, nullptr,
                       nullptr);
  }
  return code;
}

CTimer::~CTimer() {
  if (!list_) return;
  int code = list_->RemoveTimer(this);
  if (code != 0) {
    logDebugReturnCode("CTimer::~CTimer", SOURCE_LOCATION, 'E', "CTimerList::RemoveTimer", code, nullptr, nullptr);
  }
}

int CTimer::setTimerList(CTimerList* list) {
  if (list) {
    if (list_) return TIMER_ERROR_TIMER_IS_ALREADY_ON_A_LIST;
    if (!callbackObject_ && !callback_) return TIMER_ERROR_NO_CALLBACK;
  }
  list_ = list;
  return 0;
}

int CTimer::StartTimer(uint32_t milliseconds) {
  expiry_.setNow();
  expiry_.add({static_cast<int32_t>(milliseconds / 1000), static_cast<int32_t>((milliseconds % 1000) * 1000)});
  if (list_) {
    int code = list_->addTimerToRunning(this);
    if (code != 0) {
      logDebugReturnCode("CTimer::StartTimer", SOURCE_LOCATION, 'E', "CTimerList::addTimerToRunning", code, nullptr,
                         nullptr);
      expiry_ = TimeValue();
      return code;
    }
  }
  return 0;
}

int CTimer::processExpiredTimer() {
  expiry_ = TimeValue();
  if (callbackObject_) {
    callbackObject_->OnTimerExpired(userData_, value_);
  } else if (callback_) {
    callback_(userData_, value_);
  } else {
    return TIMER_ERROR_NO_CALLBACK;
  }
  return 0;
}
