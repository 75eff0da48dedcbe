// CCEvent: construction results and their log lines, set and reset, the
// callback run, waits on one event.
#include "vpn/include/Event.h"

#include "logging/ErrorNames.h"
#include "vpn/include/EventList.h"

#include "LogLines.h"
#include "testctl.h"

#include <gmock/gmock.h>

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Handed to the events as user data, so it has to outlive them. The tests declare it before the
// events.
struct Recorder {
  std::vector<uint32_t> calls;
  // Left null, nothing is sampled and signalledDuringCallback stays empty.
  HANDLE handle = nullptr;  // when set, whether it was signalled during the callback
  std::vector<bool> signalledDuringCallback;
};

// The value is the last constructor argument, handed back unchanged: an event built with 7 records
// 7.
void record(void* userData, uint32_t value) {
  auto* recorder = static_cast<Recorder*>(userData);
  recorder->calls.push_back(value);
  if (recorder->handle) recorder->signalledDuringCallback.push_back(testctl::isSignalled(recorder->handle));
}

class Event : public LoggedTest {};

}  // namespace

TEST_F(Event, ConstructionResultHandleListAndLines) {
  struct Case {
    const char* label;
    bool withList;
    uint32_t type;
    bool withCallback;
    bool failCreate;
    int result;
    // Kept apart from the result because construction can report an error and still have created
    // the handle.
    bool handleMade;
    bool onList;
    std::vector<std::string> lines;
  };
  const std::string ctor = "E CCEvent::CCEvent | CCEvent::basicConstructor | ";
  const std::string basic = "E CCEvent::basicConstructor | ";
  // The table shows the order of the checks. A bad type is refused before a handle is made; a
  // missing callback is noticed after that, so the handle exists. Type 0 is valid without a list
  // but not with one, and 7 is refused in both cases. A missing callback is logged for a listed
  // event, while an unlisted one reports it by result alone.
  const Case cases[] = {
      {"unlisted type 0", false, 0, true, false, 0, true, false, {}},
      {"unlisted type 1", false, 1, true, false, 0, true, false, {}},
      {"unlisted, no callback", false, 0, false, false, EVENT_ERROR_BAD_PARAMETER, true, false, {}},
      {"unlisted bad type", false, 7, true, false, EVENT_ERROR_BAD_PARAMETER, false, false, {ctor + "0xFE010002"}},
      {"listed type 1", true, 1, true, false, 0, true, true, {}},
      {"listed type 2", true, 2, true, false, 0, true, true, {}},
      {"listed type 0", true, 0, true, false, EVENT_ERROR_BAD_PARAMETER, false, false, {ctor + "0xFE010002"}},
      {"listed type 7", true, 7, true, false, EVENT_ERROR_BAD_PARAMETER, false, false, {ctor + "0xFE010002"}},
      {"listed, no callback",
       true,
       1,
       false,
       false,
       EVENT_ERROR_NO_CALLBACK,
       true,
       false,
       {"E CEventList::AddEvent | CCEvent::setEventList | 0xFE01000A", basic + "CEventList::AddEvent | 0xFE01000A",
        ctor + "0xFE01000A"}},
      {"create fails, listed",
       true,
       2,
       true,
       true,
       EVENT_ERROR_CREATE_FAILED,
       false,
       false,
       {basic + "::CreateEvent | 0x00000008", ctor + "0xFE01000F"}},
      {"create fails, unlisted",
       false,
       0,
       true,
       true,
       EVENT_ERROR_CREATE_FAILED,
       false,
       false,
       {basic + "::CreateEvent | 0x00000008", ctor + "0xFE01000F"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The number says which call fails: 1 is the next one, while 1000 is never reached by the
    // single creation in a case.
    testctl::armFault("CreateEventW", c.failCreate ? 1 : 1000, ERROR_NOT_ENOUGH_MEMORY);
    Recorder recorder;
    CEventList list;
    {
      // The inner block destroys the event before the list, so the checks after it see what the
      // event's destructor left behind.
      int result = -1;
      CCEvent event(&result, c.withList ? &list : nullptr, c.type, c.withCallback ? record : nullptr, &recorder, 3);
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(event.getHandle() != nullptr, c.handleMade);
      EXPECT_EQ(testctl::liveEvents(), c.handleMade ? 1u : 0u);
      EXPECT_EQ(list.getEvents().size(), c.onList ? 1u : 0u);
      EXPECT_EQ(event.getEventList(), c.onList ? &list : nullptr);
      // Holds without a handle too: both are then null.
      EXPECT_EQ(event.getOverlapped()->hEvent, event.getHandle());
      if (c.handleMade) {
        // Not set at first, and manual reset: a wait that sees it set leaves it set.
        EXPECT_FALSE(testctl::isSignalled(event.getHandle()));
        ::SetEvent(event.getHandle());
        EXPECT_EQ(WaitForSingleObject(event.getHandle(), 0), WAIT_OBJECT_0);
        EXPECT_TRUE(testctl::isSignalled(event.getHandle()));
      }
      // Takes the lines of construction out, so the later check for no lines covers the destructor
      // alone.
      EXPECT_EQ(newLines(), c.lines);
    }
    // A half-built event goes cleanly: handle closed, nothing left on the list.
    EXPECT_EQ(testctl::liveEvents(), 0u);
    EXPECT_THAT(list.getEvents(), IsEmpty());
    EXPECT_THAT(list.getHandles(), IsEmpty());
    EXPECT_THAT(newLines(), IsEmpty());
    testctl::reset();
  }
}

TEST_F(Event, SetAndResetReportTheirFailures) {
  Recorder recorder;
  int result = -1;
  CCEvent event(&result, nullptr, 0, record, &recorder, 1);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(event.signal(), 0);
  EXPECT_TRUE(testctl::isSignalled(event.getHandle()));

  // The flag and the handle part ways when the reset fails: isOverlappedPending() turns false
  // while the event stays signalled.
  testctl::armFault("ResetEvent", 1, ERROR_INVALID_HANDLE);
  event.setOverlappedPending();
  EXPECT_EQ(event.ResetEvent(), EVENT_ERROR_RESET_FAILED);
  EXPECT_FALSE(event.isOverlappedPending()) << "the flag is cleared before the reset is tried";
  EXPECT_TRUE(testctl::isSignalled(event.getHandle()));
  EXPECT_THAT(newLines(), ElementsAre("E CCEvent::ResetEvent | ::ResetEvent | 0x00000006"));

  testctl::armFault("SetEvent", 1, ERROR_INVALID_HANDLE);
  EXPECT_EQ(event.SetEvent(), EVENT_ERROR_SET_FAILED);
  EXPECT_THAT(newLines(), ElementsAre("E CCEvent::SetEvent | ::SetEvent | 0x00000006"));
}

TEST_F(Event, ProcessingResetsBeforeTheCallbackSoASetDuringItIsKept) {
  Recorder recorder;
  int result = -1;
  CCEvent event(&result, nullptr, 2, record, &recorder, 7);
  // The handle exists only after construction, so the recorder gets it here, before the first
  // callback.
  recorder.handle = event.getHandle();
  event.SetEvent();
  event.setOverlappedPending();
  // The order is reset, then callback. The callback samples the handle as not signalled, so a set
  // made while it runs is a new one and is not wiped out afterwards.
  EXPECT_EQ(event.processSignaledEvent(true), 0);
  EXPECT_THAT(recorder.calls, ElementsAre(7u));
  EXPECT_THAT(recorder.signalledDuringCallback, ElementsAre(false));
  EXPECT_FALSE(event.isOverlappedPending());

  event.SetEvent();
  // The argument decides about the callback alone; the event is reset either way.
  EXPECT_EQ(event.processSignaledEvent(false), 0);
  EXPECT_EQ(recorder.calls.size(), 1u) << "no callback when not asked";
  EXPECT_FALSE(testctl::isSignalled(event.getHandle()));

  event.SetEvent();
  // The failed reset ends the processing, so the count of calls stays at 1 from the first run.
  testctl::armFault("ResetEvent", 1, ERROR_ACCESS_DENIED);
  EXPECT_EQ(event.processSignaledEvent(true), EVENT_ERROR_RESET_FAILED);
  EXPECT_EQ(recorder.calls.size(), 1u) << "no callback after a failed reset";
  EXPECT_THAT(newLines(), ElementsAre("E CCEvent::ResetEvent | ::ResetEvent | 0x00000005",
                                      "E CCEvent::processSignaledEvent | CCEvent::ResetEvent | 0xFE010011"));

  // Construction reports EVENT_ERROR_BAD_PARAMETER for the missing callback, but the handle is
  // made, so the event can still be set and processed.
  CCEvent silent(&result, nullptr, 0, nullptr, nullptr, 0);
  silent.SetEvent();
  EXPECT_EQ(silent.processSignaledEvent(true), EVENT_ERROR_NO_CALLBACK);
  EXPECT_FALSE(testctl::isSignalled(silent.getHandle())) << "reset before the callback is looked up";
}

// The second argument picks the kind of wait: false goes through MsgWaitForMultipleObjectsEx and
// true through WaitForMultipleObjects, as the two armed faults below show. Results and the reset
// after success are the same for both.
TEST_F(Event, WaitOnOneEvent) {
  testctl::freezeClock(1700000000000);
  Recorder recorder;
  int result = -1;
  CCEvent event(&result, nullptr, 0, record, &recorder, 0);
  DWORD before = GetTickCount();

  EXPECT_EQ(event.WaitEvent(0, false), EVENT_ERROR_WAIT_TIMEOUT);
  EXPECT_EQ(event.WaitEvent(0, true), EVENT_ERROR_WAIT_TIMEOUT);
  EXPECT_EQ(GetTickCount(), before) << "0 ms never blocks";

  event.SetEvent();
  EXPECT_EQ(event.WaitEvent(0, false), 0);
  EXPECT_FALSE(testctl::isSignalled(event.getHandle())) << "reset by the wait";
  event.SetEvent();
  EXPECT_EQ(event.WaitEvent(500, true), 0);
  EXPECT_THAT(recorder.calls, IsEmpty()) << "a wait on one event runs no callback";

  // The wait above reset the event, so this one runs its full time.
  EXPECT_EQ(event.WaitEvent(500, false), EVENT_ERROR_WAIT_TIMEOUT);
  // Measured from the start of the test: the waits of 0 ms and those on a set event took no time,
  // so the total is just these 500 ms.
  EXPECT_EQ(GetTickCount() - before, 500u);
  EXPECT_THAT(newLines(), IsEmpty()) << "a time-out is not logged";

  testctl::armFault("MsgWaitForMultipleObjectsEx", 1, ERROR_ACCESS_DENIED);
  EXPECT_EQ(event.WaitEvent(500, false), EVENT_ERROR_WAIT_FAILED);
  testctl::armFault("WaitForMultipleObjects", 1, ERROR_INVALID_HANDLE);
  EXPECT_EQ(event.WaitEvent(500, true), EVENT_ERROR_WAIT_FAILED);
  // Both kinds of wait log the same text, and the Windows error is what differs: 5 for access
  // denied, 6 for the invalid handle.
  EXPECT_THAT(newLines(), ElementsAre("E CCEvent::WaitEvent | WaitForObject | 0x00000005",
                                      "E CCEvent::WaitEvent | WaitForObject | 0x00000006"));

  // Construction fails and leaves the event without a handle. WaitEvent then answers with its own
  // error instead of waiting, even for 0 ms.
  testctl::armFault("CreateEventW", 1, ERROR_NOT_ENOUGH_MEMORY);
  CCEvent unmade(&result, nullptr, 0, record, &recorder, 0);
  EXPECT_EQ(unmade.WaitEvent(0, false), EVENT_ERROR_NOT_INITIALIZED);
}
