#include <windows.h>

#include "vpn/include/Event.h"

#include "logging/DebugLog.h"
#include "logging/ErrorNames.h"
#include "vpn/include/EventList.h"
#include "vpn/include/MessagePump.h"

CCEvent::CCEvent(int* result, CEventList* list, uint32_t type, EventCallback callback, void* userData,
                 uint32_t value)
    : type_(type), callback_(callback), userData_(userData), value_(value) {
  int code = basicConstructor(list);
  if (code != 0) {
    logDebugReturnCode("CCEvent::CCEvent", SOURCE_LOCATION, 'E', "CCEvent::basicConstructor", code, nullptr, nullptr);
  } else if (!callback_) {
    code = EVENT_ERROR_BAD_PARAMETER;
  }
  if (result) *result = code;
}

int CCEvent::basicConstructor(CEventList* list) {
  bool listable = type_ == kEventTypeFront || type_ == kEventTypeOverlapped;
  if (!listable && !(type_ == kEventTypeUnlisted && !list)) return EVENT_ERROR_BAD_PARAMETER;

  handle_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!handle_.get()) {
    logDebugReturnCode("CCEvent::basicConstructor", SOURCE_LOCATION, 'E', "::CreateEvent",
                       static_cast<int>(GetLastError()), nullptr, nullptr);
    return EVENT_ERROR_CREATE_FAILED;
  }
  overlapped_.hEvent = handle_.get();

  if (list) {
    int code = list->AddEvent(this);
    if (code != 0) {
      logDebugReturnCode("CCEvent::basicConstructor", SOURCE_LOCATION, 'E', "CEventList::AddEvent", code, nullptr,
                         nullptr);
      return code;
    }
  }
  return 0;
}

CCEvent::~CCEvent() {
  if (list_) {
    int code = list_->RemoveEvent(this);
    if (code != 0) {
      logDebugReturnCode("CCEvent::~CCEvent", SOURCE_LOCATION, 'E', "CEventList::RemoveEvent", code, nullptr,
                         nullptr);
    }
  }
}

int CCEvent::SetEvent() {
  if (!::SetEvent(handle_.get())) {
    logDebugReturnCode("CCEvent::SetEvent", SOURCE_LOCATION, 'E', "::SetEvent", static_cast<int>(GetLastError()),
                       nullptr, nullptr);
    return EVENT_ERROR_SET_FAILED;
  }
  return 0;
}

int CCEvent::ResetEvent() {
  overlappedPending_ = false;
  if (!::ResetEvent(handle_.get())) {
    logDebugReturnCode("CCEvent::ResetEvent", SOURCE_LOCATION, 'E', "::ResetEvent", static_cast<int>(GetLastError()),
                       nullptr, nullptr);
    return EVENT_ERROR_RESET_FAILED;
  }
  return 0;
}

int CCEvent::processSignaledEvent(bool runCallback) {
  // Reset before the callback, so that a set during the callback is kept.
  int code = ResetEvent();
  if (code != 0) {
    logDebugReturnCode("CCEvent::processSignaledEvent", SOURCE_LOCATION, 'E', "CCEvent::ResetEvent", code, nullptr,
                       nullptr);
    return code;
  }
  if (!runCallback) return 0;
  if (!callback_) return EVENT_ERROR_NO_CALLBACK;
  callback_(userData_, value_);
  return 0;
}

int CCEvent::WaitEvent(uint32_t milliseconds, bool noPump) {
  if (!handle_.get()) return EVENT_ERROR_NOT_INITIALIZED;
  HANDLE handle = handle_.get();
  DWORD result = MessagePumpWait(&handle, 1, milliseconds, noPump);
  if (result == WAIT_OBJECT_0) {
    int code = processSignaledEvent(false);
    if (code != 0) {
      logDebugReturnCode("CCEvent::WaitEvent", SOURCE_LOCATION, 'E', "CCEvent::processSignaledEvent", code, nullptr,
                         nullptr);
    }
    return code;
  }
  if (result == WAIT_TIMEOUT) return EVENT_ERROR_WAIT_TIMEOUT;
  logDebugReturnCode("CCEvent::WaitEvent", SOURCE_LOCATION, 'E', "WaitForObject", static_cast<int>(GetLastError()),
                     nullptr, nullptr);
  return EVENT_ERROR_WAIT_FAILED;
}

int CCEvent::setEventList(CEventList* list) {
  if (!list) {
    list_ = nullptr;
    return 0;
  }
  if (list_) return EVENT_ERROR_EVENT_IS_ALREADY_ON_A_LIST;
  if (!callback_) return EVENT_ERROR_NO_CALLBACK;
  if (type_ != kEventTypeFront && type_ != kEventTypeOverlapped) return EVENT_ERROR_EVENT_TYPE_INVALID_FOR_LISTS;
  list_ = list;
  return 0;
}
