#include <windows.h>

#include "vpn/include/EventList.h"

#include "logging/DebugLog.h"
#include "logging/ErrorNames.h"
#include "vpn/include/Event.h"
#include "vpn/include/MessagePump.h"

#include <algorithm>

CEventList::CEventList() {
  // Room for the most events a list takes, so that AddEvent never allocates
  // and so never stops half done.
  events_.reserve(kMaxEventListSize);
  handles_.reserve(kMaxEventListSize);
}

CEventList::~CEventList() {
  if (!events_.empty()) {
    logDebugMessage("CEventList::~CEventList", SOURCE_LOCATION, 'E', "Deletion of event list containing '%zu' events",
                    events_.size());
  }
  for (CCEvent* event : events_) {
    if (event) event->setEventList(nullptr);
  }
}

int CEventList::AddEvent(CCEvent* event) {
  if (events_.size() >= kMaxEventListSize) return EVENTLIST_ERROR_LIMIT_EXCEEDED;
  if (!event) return EVENTLIST_ERROR_BAD_PARAMETER;
  if (events_.size() != handles_.size()) return EVENTLIST_ERROR_UNEXPECTED;
  int code = event->setEventList(this);
  if (code != 0) {
    logDebugReturnCode("CEventList::AddEvent", SOURCE_LOCATION, 'E', "CCEvent::setEventList", code, nullptr, nullptr);
    return code;
  }
  if (event->getEventType() == kEventTypeFront) {
    size_t front = frontCount_;
    if (front == events_.size()) {
      events_.push_back(event);
      handles_.push_back(event->getHandle());
    } else {
      // The first overlapped entry moves to the end to make room.
      events_.push_back(events_[front]);
      handles_.push_back(handles_[front]);
      events_[front] = event;
      handles_[front] = event->getHandle();
    }
    ++frontCount_;
  } else {
    events_.push_back(event);
    handles_.push_back(event->getHandle());
  }
  return events_.size() == handles_.size() ? 0 : EVENTLIST_ERROR_UNEXPECTED;
}

int CEventList::RemoveEvent(CCEvent* event) {
  if (!event) return EVENTLIST_ERROR_BAD_PARAMETER;
  auto found = std::find(events_.begin(), events_.end(), event);
  if (found == events_.end()) return EVENTLIST_ERROR_EVENT_NOT_FOUND;
  size_t index = static_cast<size_t>(found - events_.begin());
  events_.erase(found);
  event->setEventList(nullptr);
  if (index < frontCount_) --frontCount_;
  if (index >= handles_.size() || handles_[index] != event->getHandle()) return EVENTLIST_ERROR_UNEXPECTED;
  handles_.erase(handles_.begin() + static_cast<std::ptrdiff_t>(index));
  return events_.size() == handles_.size() ? 0 : EVENTLIST_ERROR_UNEXPECTED;
}

int CEventList::WaitOnEvents() {
  if (events_.empty()) {
    Sleep(kEventListWaitMilliseconds);
    return 0;
  }
  if (events_.size() != handles_.size()) {
    logDebugMessage("CEventList::WaitOnEvents", SOURCE_LOCATION, 'E',
                    "Event lists are different sizes. Pointers: '%zu', Handles: '%zu'", events_.size(),
                    handles_.size());
    return EVENTLIST_ERROR_UNEXPECTED;
  }

  size_t count = events_.size();
  DWORD result = MessagePumpWait(handles_.data(), static_cast<uint32_t>(count), kEventListWaitMilliseconds, false);
  if (result == WAIT_TIMEOUT) return EVENT_ERROR_WAIT_TIMEOUT;
  if (result >= count) {
    logDebugReturnCode("CEventList::WaitOnEvents", SOURCE_LOCATION, 'E', "WaitForObject",
                       static_cast<int>(GetLastError()), nullptr, "Wait Result: '%lu', Event List size: '%zu'",
                       static_cast<unsigned long>(result), count);
    return EVENT_ERROR_WAIT_FAILED;
  }

  CCEvent* event = events_[result];
  if (!event) return EVENTLIST_ERROR_NULL_POINTER;
  if (handles_[result] != event->getHandle()) return EVENTLIST_ERROR_UNEXPECTED;
  int code = event->processSignaledEvent(true);
  if (code != 0) {
    logDebugReturnCode("CEventList::WaitOnEvents", SOURCE_LOCATION, 'E', "CCEvent::processSignaledEvent", code,
                       nullptr, nullptr);
    return code;
  }

  // The callback may have changed the list: everything below reads it anew.
  // The event itself is only compared, never used: it may be gone.
  size_t position = static_cast<size_t>(std::find(events_.begin(), events_.end(), event) - events_.begin());
  size_t front = frontCount_;
  if (front > 1 && position < front - 1) {
    // A handled front entry goes behind the others, so that the lowest
    // signalled index the platform prefers cannot starve them.
    auto first = static_cast<std::ptrdiff_t>(position);
    auto last = static_cast<std::ptrdiff_t>(front);
    std::rotate(events_.begin() + first, events_.begin() + first + 1, events_.begin() + last);
    std::rotate(handles_.begin() + first, handles_.begin() + first + 1, handles_.begin() + last);
    position = front - 1;
  }

  // The wait reports one handle; overlapped entries behind it may have completed too.
  size_t start = position < events_.size() ? position + 1 : result;
  start = std::max(start, front);
  if (start < events_.size()) {
    code = checkOverlappedEvents(static_cast<uint32_t>(start));
    if (code != 0) {
      logDebugReturnCode("CEventList::WaitOnEvents", SOURCE_LOCATION, 'E', "CEventList::checkOverlappedEvents", code,
                         nullptr, nullptr);
      return code;
    }
  }
  return 0;
}

int CEventList::checkOverlappedEvents(uint32_t start) {
  if (events_.size() == frontCount_) return 0;
  if (start > events_.size() || start < frontCount_) return EVENTLIST_ERROR_BAD_PARAMETER;
  for (size_t i = start; i < events_.size(); ++i) {
    CCEvent* event = events_[i];
    if (!event) return EVENTLIST_ERROR_NULL_POINTER;
    if (event->isOverlappedPending() && event->getOverlapped()->Internal != STATUS_PENDING) {
      int code = event->processSignaledEvent(true);
      if (code != 0) {
        logDebugReturnCode("CEventList::checkOverlappedEvents", SOURCE_LOCATION, 'E', "CCEvent::processSignaledEvent",
                           code, nullptr, nullptr);
        return code;
      }
      if (i < frontCount_) i = frontCount_;
    }
  }
  return 0;
}
