// A manual-reset Windows event with the callback its owner runs when a wait
// of the event list finds it signalled, and the OVERLAPPED record that the
// owner's overlapped I/O completes through it.
#pragma once

#include <windows.h>

#include "vpn/Common/Utility/Win/ScopedHandle.h"
#include "vpn/include/ISignalable.h"

#include <cstdint>

class CEventList;

typedef void (*EventCallback)(void* userData, uint32_t value);

// Event types: a front entry (connect and accept notifications) and an
// overlapped entry (read and write completions); type 0 never joins a list.
constexpr uint32_t kEventTypeUnlisted = 0;
constexpr uint32_t kEventTypeFront = 1;
constexpr uint32_t kEventTypeOverlapped = 2;

class CCEvent : public ISignalable {
 public:
  // *result: 0; EVENT_ERROR_BAD_PARAMETER for a bad type (no handle made) or,
  // with everything else done, for a missing callback; else the code of the
  // failed step. The event must be destroyed normally in every case.
  CCEvent(int* result, CEventList* list, uint32_t type, EventCallback callback, void* userData, uint32_t value);
  ~CCEvent() override;
  CCEvent(const CCEvent&) = delete;
  CCEvent& operator=(const CCEvent&) = delete;

  int signal() override { return SetEvent(); }

  // Safe from any thread: wakes the thread waiting on the event's list.
  int SetEvent();
  // Clears the overlapped-pending flag first, then the event.
  int ResetEvent();
  // Resets the event, then (when asked) runs the callback; the callback may
  // delete the event, so nothing of it is touched afterwards.
  int processSignaledEvent(bool runCallback);
  // Waits on this event alone; a signalled event is reset, no callback runs.
  int WaitEvent(uint32_t milliseconds, bool noPump);
  int setEventList(CEventList* list);

  bool isOverlappedPending() const { return overlappedPending_; }
  // Called by the owner after it started an overlapped operation on the event.
  void setOverlappedPending() { overlappedPending_ = true; }
  uint32_t getEventType() const { return type_; }
  CEventList* getEventList() const { return list_; }
  HANDLE getHandle() const { return handle_.get(); }
  // For the overlapped socket calls; its hEvent is this event's handle.
  OVERLAPPED* getOverlapped() { return &overlapped_; }

 private:
  int basicConstructor(CEventList* list);

  CEventList* list_ = nullptr;
  uint32_t type_;
  EventCallback callback_;
  void* userData_;
  uint32_t value_;
  bool overlappedPending_ = false;
  OVERLAPPED overlapped_{};
  CScopedHandle handle_;
};
