// CEventList: the order of front and overlapped entries, the limit, and what
// one WaitOnEvents handles.
#include "vpn/include/EventList.h"

#include "logging/ErrorNames.h"
#include "vpn/include/Event.h"

#include "LogLines.h"
#include "testctl.h"

#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <memory>

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Gives the events a callback that is not null, because AddEvent refuses an event without one.
void ignore(void*, uint32_t) {}

// Events by name on one list; the order of the list as a string of names.
class Named {
 public:
  // The list is held by reference and has to outlive this object. The tests declare it first, so
  // the events are destroyed before it and the list's destructor finds nothing left to report.
  explicit Named(CEventList& list) : list_(list) {}

  // The constructor itself puts the event on the list and reports through its first argument. The
  // start value -1 would show up if nothing were written there.
  int add(const std::string& name, uint32_t type) {
    int result = -1;
    events_[name] = std::make_unique<CCEvent>(&result, &list_, type, ignore, nullptr, 0);
    return result;
  }
  // Takes the event off the list but keeps it in the map, so a case can remove the same event
  // twice and still ask it for its list afterwards. A name that was never added makes at() throw.
  int remove(const std::string& name) { return list_.RemoveEvent(events_.at(name).get()); }
  CCEvent* operator[](const std::string& name) { return events_.at(name).get(); }

  // Matches list entries to names by pointer. An event that was not added through this object puts
  // no name in the string.
  std::string order() {
    std::string out;
    EXPECT_EQ(list_.getEvents().size(), list_.getHandles().size());
    for (size_t i = 0; i < list_.getEvents().size(); ++i) {
      for (auto& entry : events_) {
        if (entry.second.get() == list_.getEvents()[i]) {
          // The comma goes in front of a name once the string has content: "F" and then "a" gives
          // "F,a".
          out += (out.empty() ? "" : ",") + entry.first;
          EXPECT_EQ(list_.getHandles()[i], entry.second->getHandle()) << "handles parallel to events at " << i;
        }
      }
    }
    return out;
  }

 private:
  CEventList& list_;
  std::map<std::string, std::unique_ptr<CCEvent>> events_;
};

class EventList : public LoggedTest {};

}  // namespace

TEST_F(EventList, OrderOfEntriesAfterAddsAndRemovals) {
  struct Step {
    char op;  // '+' add (name, type), '-' remove
    std::string name;
    // Type 1 asks for a front entry and type 2 for an overlapped one. Removal steps do not read
    // it.
    uint32_t type;
    int result;
  };
  struct Case {
    const char* label;
    std::vector<Step> steps;
    std::string order;
    // Expected number of entries in the front block, which is also the index of the first
    // overlapped entry.
    uint32_t front;
  };
  // In the fourth case the list is T1,a,b with one front entry when "new" arrives. It takes index
  // 1, where a stood, and a moves to the end: T1,new,b,a with two front entries. So the order of
  // overlapped entries holds only until a front entry is added behind them.
  const Case cases[] = {
      {"overlapped entries keep their order", {{'+', "a", 2, 0}, {'+', "b", 2, 0}, {'+', "c", 2, 0}}, "a,b,c", 0},
      {"front entries before overlapped", {{'+', "a", 2, 0}, {'+', "F", 1, 0}}, "F,a", 1},
      {"front entry after front entries only", {{'+', "F", 1, 0}, {'+', "G", 1, 0}}, "F,G", 2},
      {"front entry moves the first overlapped entry to the end",
       {{'+', "T1", 1, 0}, {'+', "a", 2, 0}, {'+', "b", 2, 0}, {'+', "new", 1, 0}},
       "T1,new,b,a",
       2},
      {"removal inside the front block",
       {{'+', "F", 1, 0}, {'+', "G", 1, 0}, {'+', "H", 1, 0}, {'+', "a", 2, 0}, {'-', "G", 0, 0}},
       "F,H,a",
       2},
      {"removal of an overlapped entry", {{'+', "F", 1, 0}, {'+', "a", 2, 0}, {'+', "b", 2, 0}, {'-', "a", 0, 0}},
       "F,b",
       1},
      {"removal of an absent event",
       {{'+', "F", 1, 0}, {'-', "F", 0, 0}, {'-', "F", 0, EVENTLIST_ERROR_EVENT_NOT_FOUND}},
       "",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CEventList list;
    Named events(list);
    for (const Step& step : c.steps) {
      int result = step.op == '+' ? events.add(step.name, step.type) : events.remove(step.name);
      EXPECT_EQ(result, step.result) << step.op << step.name;
      // Also holds after the second removal of F, which fails: the event was already off the list
      // and stays off.
      if (step.op == '-') {
        EXPECT_EQ(events[step.name]->getEventList(), nullptr) << "a removed event is off the list";
      }
    }
    EXPECT_EQ(events.order(), c.order);
    EXPECT_EQ(list.getFrontCount(), c.front);
  }
}

TEST_F(EventList, RefusalsLeaveTheListAsItWas) {
  CEventList list;
  CEventList other;
  Named events(list);
  ASSERT_EQ(events.add("F", 1), 0);
  ASSERT_EQ(events.add("a", 2), 0);

  EXPECT_EQ(list.AddEvent(nullptr), EVENTLIST_ERROR_BAD_PARAMETER);
  EXPECT_EQ(list.RemoveEvent(nullptr), EVENTLIST_ERROR_BAD_PARAMETER);
  // An event belongs to at most one list. Adding it again to its own list and adding it to a
  // second list give the same error.
  EXPECT_EQ(list.AddEvent(events["a"]), EVENT_ERROR_EVENT_IS_ALREADY_ON_A_LIST);
  EXPECT_EQ(other.AddEvent(events["F"]), EVENT_ERROR_EVENT_IS_ALREADY_ON_A_LIST);
  int result = -1;
  // Type 0 is valid for an event without a list, so construction succeeds and the refusal below
  // comes from AddEvent.
  CCEvent unlisted(&result, nullptr, 0, ignore, nullptr, 0);
  EXPECT_EQ(list.AddEvent(&unlisted), EVENT_ERROR_EVENT_TYPE_INVALID_FOR_LISTS);
  EXPECT_EQ(list.RemoveEvent(&unlisted), EVENTLIST_ERROR_EVENT_NOT_FOUND);
  EXPECT_EQ(events.order(), "F,a");
  EXPECT_EQ(list.getFrontCount(), 1u);
  EXPECT_EQ(unlisted.getEventList(), nullptr);
  EXPECT_THAT(other.getEvents(), IsEmpty());
  // Three lines for five refusals. The null arguments and the removal of an event that is not
  // found are reported by result alone. The first two lines belong to "a" and "F", the third to
  // the event of type 0.
  EXPECT_THAT(lines(), ElementsAre("E CEventList::AddEvent | CCEvent::setEventList | 0xFE01000B",
                                   "E CEventList::AddEvent | CCEvent::setEventList | 0xFE01000B",
                                   "E CEventList::AddEvent | CCEvent::setEventList | 0xFE010012"));
}

TEST_F(EventList, SixtyFourEventsAreAcceptedTheSixtyFifthIsNot) {
  CEventList list;
  std::vector<std::unique_ptr<CCEvent>> events;
  for (int i = 0; i < 64; ++i) {
    int result = -1;
    // Even numbers become front entries and odd ones overlapped, so 64 events give the 32 front
    // entries checked below. Each front entry after the first is added while overlapped entries
    // are already there.
    events.push_back(std::make_unique<CCEvent>(&result, &list, i % 2 ? 2u : 1u, ignore, nullptr, 0));
    ASSERT_EQ(result, 0) << i;
  }
  // Drops what was logged so far, so that the next check sees the lines of the refused event
  // alone.
  newLines();
  int result = -1;
  CCEvent extra(&result, &list, 2, ignore, nullptr, 0);
  EXPECT_EQ(result, EVENTLIST_ERROR_LIMIT_EXCEEDED);
  EXPECT_EQ(extra.getEventList(), nullptr);
  // With room on the list the same call gives EVENTLIST_ERROR_BAD_PARAMETER.
  EXPECT_EQ(list.AddEvent(nullptr), EVENTLIST_ERROR_LIMIT_EXCEEDED) << "the limit is tested first";
  EXPECT_EQ(list.getEvents().size(), 64u);
  EXPECT_EQ(list.getHandles().size(), 64u);
  EXPECT_EQ(list.getFrontCount(), 32u);
  // Both lines come from the constructor of the extra event. AddEvent logs nothing for the limit
  // itself, so the direct call with null leaves no trace here.
  EXPECT_THAT(newLines(), ElementsAre("E CCEvent::basicConstructor | CEventList::AddEvent | 0xFE8C000A",
                                      "E CCEvent::CCEvent | CCEvent::basicConstructor | 0xFE8C000A"));

  // The message wait takes at most 63 handles: a full list cannot be waited on with pumping.
  EXPECT_EQ(list.WaitOnEvents(), EVENT_ERROR_WAIT_FAILED);
  // 0x57 is ERROR_INVALID_PARAMETER, and 4294967295 is WAIT_FAILED printed as an unsigned number.
  EXPECT_THAT(newLines(), ElementsAre("E CEventList::WaitOnEvents | WaitForObject | 0x00000057 | "
                                      "Wait Result: '4294967295', Event List size: '64'"));
}

TEST_F(EventList, DeletingAListWithEventsDetachesThem) {
  int result = -1;
  // On the heap, so that it can be deleted while the two events still exist.
  auto list = std::make_unique<CEventList>();
  CCEvent first(&result, list.get(), 1, ignore, nullptr, 0);
  CCEvent second(&result, list.get(), 2, ignore, nullptr, 0);
  list.reset();
  // The back pointer must be cleared by the list. Otherwise the events, destroyed later, would
  // still refer to a deleted list.
  EXPECT_EQ(first.getEventList(), nullptr);
  EXPECT_EQ(second.getEventList(), nullptr);
  EXPECT_THAT(newLines(), ElementsAre("E CEventList::~CEventList | Deletion of event list containing '2' events"));
  EXPECT_EQ(testctl::liveEvents(), 2u) << "the list closes no event";
}

// Callbacks that record the order and do what a case asks of them.
class Dispatch : public LoggedTest {
 protected:
  void SetUp() override {
    LoggedTest::SetUp();
    // With the clock frozen, time moves by exactly what the waits take, so the tests can compare
    // tick counts for equality.
    testctl::freezeClock(1700000000000);
  }

  // The slot is created before its event because its address is the event's user data. Moving the
  // unique_ptr into the map does not move the slot, so the address stays valid.
  CCEvent* add(const std::string& name, uint32_t type, std::function<void()> action = nullptr) {
    auto slot = std::make_unique<Slot>();
    slot->owner = this;
    slot->name = name;
    slot->action = std::move(action);
    int result = -1;
    slot->event = std::make_unique<CCEvent>(&result, &list_, type, run, slot.get(), 0);
    EXPECT_EQ(result, 0);
    CCEvent* event = slot->event.get();
    slots_[name] = std::move(slot);
    return event;
  }
  CCEvent* operator[](const std::string& name) { return slots_.at(name)->event.get(); }
  // Deletes the event but leaves the slot in the map. A callback may therefore destroy its own
  // event while run() is still executing the action stored in that slot.
  void destroy(const std::string& name) { slots_.at(name)->event.reset(); }

  struct Slot {
    Dispatch* owner;
    std::string name;
    std::function<void()> action;
    std::unique_ptr<CCEvent> event;
  };
  // Records the name before running the action, so an action that looks at ran_ already finds its
  // own run counted.
  static void run(void* userData, uint32_t) {
    auto* slot = static_cast<Slot*>(userData);
    slot->owner->ran_.push_back(slot->name);
    if (slot->action) slot->action();
  }

  // Declared before slots_ and so destroyed after it: the events come off a list that still
  // exists.
  CEventList list_;
  std::map<std::string, std::unique_ptr<Slot>> slots_;
  std::vector<std::string> ran_;
};

// One wait handles one signalled front entry and then moves it to the end of the front block.
// Without the move, an entry that is signalled again and again could keep the ones behind it from
// running.
TEST_F(Dispatch, SignalledFrontEntriesTakeTurns) {
  CCEvent* a = add("A", 1);
  CCEvent* b = add("B", 1);
  a->SetEvent();
  b->SetEvent();
  EXPECT_EQ(list_.WaitOnEvents(), 0);
  EXPECT_THAT(ran_, ElementsAre("A"));
  EXPECT_THAT(list_.getEvents(), ElementsAre(b, a)) << "A goes behind B";
  EXPECT_THAT(list_.getHandles(), ElementsAre(b->getHandle(), a->getHandle()));
  EXPECT_EQ(list_.WaitOnEvents(), 0);
  EXPECT_THAT(ran_, ElementsAre("A", "B"));
  // Both events were reset when they were handled, so nothing is left to wake the third wait.
  EXPECT_EQ(list_.WaitOnEvents(), EVENT_ERROR_WAIT_TIMEOUT);
  EXPECT_THAT(lines(), IsEmpty());
}

TEST_F(Dispatch, OneWaitHandlesEveryCompletedOverlappedEntry) {
  add("F", 1);
  CCEvent* x = add("x", 2);
  CCEvent* y = add("y", 2);
  CCEvent* pending = add("pending", 2);
  CCEvent* unflagged = add("unflagged", 2);
  CCEvent* z = add("z", 2);
  // The four flagged entries start as running operations. STATUS_PENDING in Internal marks an
  // operation as not completed, and "pending" keeps that value throughout.
  for (CCEvent* event : {x, pending, y, z}) {
    event->getOverlapped()->Internal = STATUS_PENDING;
    event->setOverlappedPending();
  }
  testctl::completeOverlapped(x->getOverlapped(), 0, 26);
  testctl::completeOverlapped(y->getOverlapped(), 0, 10);
  testctl::completeOverlapped(z->getOverlapped(), 0, 1);
  // Completed, but no operation was started on it as far as the list knows.
  unflagged->getOverlapped()->Internal = 0;

  // One call runs x, y and z in list order. It passes over "pending", which has not completed, and
  // "unflagged", which has no pending flag.
  EXPECT_EQ(list_.WaitOnEvents(), 0);
  EXPECT_THAT(ran_, ElementsAre("x", "y", "z"));
  for (CCEvent* event : {x, y, z}) {
    EXPECT_FALSE(testctl::isSignalled(event->getHandle()));
    EXPECT_FALSE(event->isOverlappedPending());
  }
  EXPECT_TRUE(pending->isOverlappedPending());
  EXPECT_EQ(list_.WaitOnEvents(), EVENT_ERROR_WAIT_TIMEOUT);
  EXPECT_THAT(ran_, ElementsAre("x", "y", "z"));
}

TEST_F(Dispatch, CallbacksMayChangeTheList) {
  // A removes (deletes) itself; the scan still reaches the entries behind it.
  add("A", 2, [this] { destroy("A"); });
  CCEvent* b = add("B", 2);
  (*this)["A"]->SetEvent();
  // B is not the entry that ends the wait but is found by the scan behind it, which needs both the
  // flag and a completed operation. A has no flag and runs because its event is set.
  b->setOverlappedPending();
  testctl::completeOverlapped(b->getOverlapped(), 0, 1);
  EXPECT_EQ(list_.WaitOnEvents(), 0);
  EXPECT_THAT(ran_, ElementsAre("A", "B"));
  EXPECT_THAT(list_.getEvents(), ElementsAre(b));

  // C adds a front entry, which is handled on a later wait like any other.
  add("C", 2, [this] { add("new", 1); });
  (*this)["C"]->SetEvent();
  EXPECT_EQ(list_.WaitOnEvents(), 0);
  EXPECT_EQ(list_.getFrontCount(), 1u);
  EXPECT_EQ(list_.getEvents()[0], (*this)["new"]);
  (*this)["new"]->SetEvent();
  EXPECT_EQ(list_.WaitOnEvents(), 0);
  EXPECT_THAT(ran_, ElementsAre("A", "B", "C", "new"));

  // D sets its own event: the set is kept and runs D again on the next wait.
  add("D", 2, [this] {
    // The first run of D is entry 5 in ran_, so it sets the event again. The second is entry 6 and
    // does not, which ends the chain.
    if (ran_.size() < 6) (*this)["D"]->SetEvent();
  });
  (*this)["D"]->SetEvent();
  EXPECT_EQ(list_.WaitOnEvents(), 0);
  EXPECT_TRUE(testctl::isSignalled((*this)["D"]->getHandle()));
  EXPECT_EQ(list_.WaitOnEvents(), 0);
  EXPECT_THAT(ran_, ElementsAre("A", "B", "C", "new", "D", "D"));
  EXPECT_EQ(list_.WaitOnEvents(), EVENT_ERROR_WAIT_TIMEOUT);

  // G, first of two front entries, deletes itself: the scan still starts at
  // the overlapped entries, not at the front entry that took G's place.
  destroy("new");
  add("G", 1, [this] { destroy("G"); });
  add("H", 1);
  b->setOverlappedPending();
  testctl::completeOverlapped(b->getOverlapped(), 0, 1);
  (*this)["G"]->SetEvent();
  EXPECT_EQ(list_.WaitOnEvents(), 0);
  EXPECT_THAT(ran_, ElementsAre("A", "B", "C", "new", "D", "D", "G", "B"));
  // H is left as the one front entry. It was never signalled and has not run.
  EXPECT_EQ(list_.getFrontCount(), 1u);
  EXPECT_THAT(lines(), IsEmpty());
}

TEST_F(Dispatch, AFailedWaitTouchesNoEvent) {
  CCEvent* a = add("A", 1);
  a->SetEvent();
  // The 1 makes the next call of that function fail with the given error.
  testctl::armFault("MsgWaitForMultipleObjectsEx", 1, ERROR_ACCESS_DENIED);
  EXPECT_EQ(list_.WaitOnEvents(), EVENT_ERROR_WAIT_FAILED);
  EXPECT_THAT(ran_, IsEmpty());
  // The event stays set because the wait failed before anything was reset, so a later wait can
  // still find it.
  EXPECT_TRUE(testctl::isSignalled(a->getHandle()));
  EXPECT_THAT(lines(), ElementsAre("E CEventList::WaitOnEvents | WaitForObject | 0x00000005 | "
                                   "Wait Result: '4294967295', Event List size: '1'"));
}

TEST_F(Dispatch, AFailedResetSkipsTheCallback) {
  CCEvent* a = add("A", 2);
  a->SetEvent();
  testctl::armFault("ResetEvent", 1, ERROR_INVALID_HANDLE);
  EXPECT_EQ(list_.WaitOnEvents(), EVENT_ERROR_RESET_FAILED);
  EXPECT_THAT(ran_, IsEmpty());
  // The Windows error 6 appears in the innermost line alone. The two callers log the code that
  // ResetEvent returned, and WaitOnEvents passes it on as its result.
  EXPECT_THAT(lines(), ElementsAre("E CCEvent::ResetEvent | ::ResetEvent | 0x00000006",
                                   "E CCEvent::processSignaledEvent | CCEvent::ResetEvent | 0xFE010011",
                                   "E CEventList::WaitOnEvents | CCEvent::processSignaledEvent | 0xFE010011"));
}

// With no handles to wait on, the call sleeps and returns 0 instead of a time-out. The posted
// message stays in the queue, since this path does not pump.
TEST_F(Dispatch, AnEmptyListSleepsOneSecondWithoutDispatching) {
  PostMessageW(nullptr, WM_USER, 0, 0);
  EXPECT_EQ(list_.WaitOnEvents(), 0);
  EXPECT_THAT(testctl::sleeps(), ElementsAre(1000u));
  EXPECT_THAT(testctl::dispatchedMessages(), IsEmpty());
  EXPECT_EQ(testctl::queuedMessages(), 1u);
}

TEST_F(Dispatch, ATimeOutIsOneSecondAndNotLogged) {
  add("A", 1);
  ULONGLONG before = GetTickCount64();
  EXPECT_EQ(list_.WaitOnEvents(), EVENT_ERROR_WAIT_TIMEOUT);
  // Exact because SetUp froze the clock: the wait itself is what moves it by 1000 ms.
  EXPECT_EQ(GetTickCount64() - before, 1000u);
  EXPECT_THAT(lines(), IsEmpty());
}
