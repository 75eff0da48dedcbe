// TimeValue arithmetic, the running set's order, and timers fired by
// CheckExpired on the frozen wall clock.
#include "vpn/Common/Utility/Timer.h"

#include "logging/ErrorNames.h"
#include "vpn/Common/Utility/TimerList.h"

#include "LogLines.h"
#include "testctl.h"

#include <gmock/gmock.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

using testing::ElementsAre;
using testing::IsEmpty;

// The seconds are 32 bits: past 0x7FFFFFFF (2038-01-19 03:14:07 UTC) they
// wrap, and so does a deadline added to a time near that point.
TEST(TimeValue, AddCarriesAndWrapsThe32BitSeconds) {
  struct Case {
    TimeValue start, duration, expected;
  };
  const Case cases[] = {
      {{10, 700000}, {0, 999500}, {11, 699500}},
      {{10, 500000}, {0, 500000}, {11, 0}},
      {{10, 0}, {3, 250000}, {13, 250000}},
      {{2147483640, 0}, {10, 0}, {INT32_MIN + 2, 0}},
      {{0x7FFFFFFF, 999999}, {0, 1}, {INT32_MIN, 0}},
      {{0x7FFFFFF0, 0}, {0x7FFFFFFF, 0}, {-17, 0}},
      {{0x7FFFFFFE, 0}, {0, 999999}, {0x7FFFFFFE, 999999}},
      {{-1, 500000}, {1, 700000}, {1, 200000}},
  };
  for (const Case& c : cases) {
    TimeValue value = c.start;
    value.add(c.duration);
    EXPECT_EQ(value.seconds, c.expected.seconds) << c.start.seconds << "." << c.start.microseconds;
    EXPECT_EQ(value.microseconds, c.expected.microseconds) << c.start.seconds << "." << c.start.microseconds;
  }
}

// The seconds are compared by their 32-bit difference read as signed, so a
// time just past the wrap is later than one just before it.
TEST(TimeValue, CompareTakesTheSecondsDifferenceAsSignedThenMicroseconds) {
  struct Case {
    TimeValue left, right;
    int expected;
  };
  const Case cases[] = {
      {{5, 0}, {4, 999999}, 1},
      {{5, 1}, {5, 2}, -1},
      {{5, 1}, {5, 1}, 0},
      {{-1, 0}, {1, 0}, -1},
      {{0, 0}, {0, 0}, 0},
      {{INT32_MIN + 2, 0}, {0x7FFFFFFF, 0}, 1},
      {{0x7FFFFFFF, 999999}, {INT32_MIN, 0}, -1},
      {{INT32_MIN, 5}, {INT32_MIN, 4}, 1},
      {{0x40000001, 0}, {-0x40000000, 0}, -1},  // more than 68 years apart: read across the wrap
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.left.compare(c.right), c.expected) << c.left.seconds << " vs " << c.right.seconds;
    EXPECT_EQ(c.right.compare(c.left), -c.expected) << c.right.seconds << " vs " << c.left.seconds;
  }
}

TEST(TimeValue, NowIsTheWallClockInMilliseconds) {
  testctl::freezeClock(1700000000123LL);
  TimeValue now;
  now.setNow();
  EXPECT_EQ(now.seconds, 1700000000);
  EXPECT_EQ(now.microseconds, 123000);
  // The seconds are the low 32 bits of the count.
  testctl::freezeClock(0x100000005LL * 1000 + 7);
  now.setNow();
  EXPECT_EQ(now.seconds, 5);
  EXPECT_EQ(now.microseconds, 7000);
}

TEST(TimerOrder, NullAndUnstartedTimersSortLastAndEqual) {
  CTimerList list;
  int result = -1;
  CTimer early(&result, &list), late(&result, &list), unstarted(&result, &list);
  testctl::freezeClock(1700000000000);
  early.StartTimer(10);
  late.StartTimer(20);
  const CTimer* none = nullptr;
  EXPECT_TRUE(compareRunningTimers(&early, &late));
  EXPECT_FALSE(compareRunningTimers(&late, &early));
  EXPECT_FALSE(compareRunningTimers(&early, &early));
  EXPECT_TRUE(compareRunningTimers(&late, &unstarted));
  EXPECT_TRUE(compareRunningTimers(&late, none));
  EXPECT_FALSE(compareRunningTimers(&unstarted, &late));
  EXPECT_FALSE(compareRunningTimers(none, &late));
  EXPECT_FALSE(compareRunningTimers(none, none));
  EXPECT_FALSE(compareRunningTimers(&unstarted, &unstarted));
  EXPECT_FALSE(compareRunningTimers(none, &unstarted));
  EXPECT_FALSE(compareRunningTimers(&unstarted, none));
}

namespace {

class Timers : public LoggedTest {
 protected:
  void SetUp() override {
    LoggedTest::SetUp();
    testctl::freezeClock(1700000000000);
  }

  CTimer* add(const std::string& name, std::function<void()> action = nullptr) {
    auto slot = std::make_unique<Slot>();
    slot->owner = this;
    slot->name = name;
    slot->action = std::move(action);
    int result = -1;
    slot->timer = std::make_unique<CTimer>(&result, &list_, fire, slot.get(), 0);
    EXPECT_EQ(result, 0);
    CTimer* timer = slot->timer.get();
    slots_[name] = std::move(slot);
    return timer;
  }
  CTimer* operator[](const std::string& name) { return slots_.at(name)->timer.get(); }
  void destroy(const std::string& name) { slots_.at(name)->timer.reset(); }

  struct Slot {
    Timers* owner;
    std::string name;
    std::function<void()> action;
    std::unique_ptr<CTimer> timer;
  };
  static void fire(void* userData, int32_t) {
    auto* slot = static_cast<Slot*>(userData);
    slot->owner->fired_.push_back(slot->name);
    if (slot->action) slot->action();
  }

  CTimerList list_;
  std::map<std::string, std::unique_ptr<Slot>> slots_;
  std::vector<std::string> fired_;
};

}  // namespace

TEST_F(Timers, ZeroMillisecondsFiresAtTheNextCheck) {
  CTimer* t = add("t");
  EXPECT_EQ(t->StartTimer(0), 0);
  EXPECT_TRUE(t->isRunning());
  EXPECT_EQ(list_.CheckExpired(), 0);
  EXPECT_THAT(fired_, ElementsAre("t"));
  EXPECT_FALSE(t->isRunning());
  EXPECT_FALSE(t->getExpiry().isSet()) << "a fired deadline reads {0, 0}";
  EXPECT_EQ(list_.CheckExpired(), 0);
  EXPECT_THAT(fired_, ElementsAre("t"));
}

TEST_F(Timers, EarlierDeadlineFiresFirstAndNeverBeforeItsTime) {
  CTimer* slow = add("100");
  CTimer* fast = add("50");
  slow->StartTimer(100);
  fast->StartTimer(50);
  EXPECT_FALSE(list_.isSorted());
  testctl::stepClock(49);
  EXPECT_EQ(list_.CheckExpired(), 0);
  EXPECT_THAT(fired_, IsEmpty());
  testctl::stepClock(26);  // between the deadlines
  EXPECT_EQ(list_.CheckExpired(), 0);
  EXPECT_THAT(fired_, ElementsAre("50"));
  EXPECT_THAT(list_.getRunning(), ElementsAre(slow));
  testctl::stepClock(25);  // exactly at the deadline
  EXPECT_EQ(list_.CheckExpired(), 0);
  EXPECT_THAT(fired_, ElementsAre("50", "100"));

  slow->StartTimer(100);
  fast->StartTimer(50);
  testctl::stepClock(150);
  EXPECT_EQ(list_.CheckExpired(), 0);
  EXPECT_THAT(fired_, ElementsAre("50", "100", "50", "100"));
  EXPECT_THAT(list_.getRunning(), IsEmpty());
}

TEST_F(Timers, DeadlinesAcrossThe2038WrapFireInOrder) {
  testctl::freezeClock((int64_t{1} << 31) * 1000 - 30000);
  CTimer* minute = add("60 s");
  CTimer* before = add("20 s");
  minute->StartTimer(60000);
  before->StartTimer(20000);
  testctl::stepClock(59999);
  EXPECT_EQ(list_.CheckExpired(), 0);
  EXPECT_THAT(fired_, ElementsAre("20 s"));
  EXPECT_THAT(list_.getRunning(), ElementsAre(minute));
  testctl::stepClock(1);
  EXPECT_EQ(list_.CheckExpired(), 0);
  EXPECT_THAT(fired_, ElementsAre("20 s", "60 s"));
}

TEST_F(Timers, RestartMovesTheDeadlineAndKeepsOneEntry) {
  CTimer* t = add("t");
  CTimer* other = add("other");
  other->StartTimer(1000);
  t->StartTimer(100);
  testctl::stepClock(50);
  t->StartTimer(100);
  EXPECT_EQ(list_.getRunning().size(), 2u);
  testctl::stepClock(60);
  EXPECT_EQ(list_.CheckExpired(), 0);
  EXPECT_THAT(fired_, IsEmpty());
  testctl::stepClock(40);
  EXPECT_EQ(list_.CheckExpired(), 0);
  EXPECT_THAT(fired_, ElementsAre("t"));
}

TEST_F(Timers, CallbacksMayRestartThemselvesOrDeleteOthers) {
  add("again", [this] { (*this)["again"]->StartTimer(100); });
  add("killer", [this] { destroy("victim"); });
  add("victim");
  (*this)["again"]->StartTimer(10);
  (*this)["killer"]->StartTimer(20);
  (*this)["victim"]->StartTimer(30);
  testctl::stepClock(30);
  EXPECT_EQ(list_.CheckExpired(), 0);
  EXPECT_THAT(fired_, ElementsAre("again", "killer"));
  EXPECT_THAT(list_.getRunning(), ElementsAre((*this)["again"]));
  EXPECT_EQ(list_.getTimers().size(), 2u);
  testctl::stepClock(99);  // restarted at the check, 100 ms from then
  EXPECT_EQ(list_.CheckExpired(), 0);
  EXPECT_THAT(fired_, ElementsAre("again", "killer"));
  testctl::stepClock(1);
  EXPECT_EQ(list_.CheckExpired(), 0);
  EXPECT_THAT(fired_, ElementsAre("again", "killer", "again"));
  EXPECT_THAT(lines(), IsEmpty());
}

TEST_F(Timers, RemovalFromAnUnsortedRunningSetMovesTheLastEntry) {
  CTimer* a = add("a");
  CTimer* b = add("b");
  CTimer* c = add("c");
  a->StartTimer(10);
  b->StartTimer(20);
  c->StartTimer(30);
  EXPECT_EQ(list_.removeTimerFromRunning(a), 0);
  EXPECT_THAT(list_.getRunning(), ElementsAre(c, b));
  EXPECT_FALSE(list_.isSorted());
  EXPECT_EQ(list_.removeTimerFromRunning(a), 0) << "not running: nothing to do";
  EXPECT_EQ(list_.removeTimerFromRunning(c), 0);
  EXPECT_TRUE(list_.isSorted()) << "one entry is in order";
}

TEST_F(Timers, RefusalsLeaveTheListsAsTheyWere) {
  CTimerList other;
  int result = -1;
  CTimer stranger(&result, nullptr);
  CTimer* mine = add("mine");
  EXPECT_EQ(list_.RemoveTimer(&stranger), TIMERLIST_ERROR_TIMER_NOT_FOUND);
  EXPECT_EQ(list_.RemoveTimer(nullptr), TIMERLIST_ERROR_BAD_PARAMETER);
  EXPECT_EQ(list_.AddTimer(nullptr), TIMERLIST_ERROR_BAD_PARAMETER);
  EXPECT_EQ(list_.addTimerToRunning(&stranger), TIMERLIST_ERROR_BAD_PARAMETER);
  EXPECT_EQ(list_.removeTimerFromRunning(nullptr), TIMERLIST_ERROR_BAD_PARAMETER);
  EXPECT_EQ(other.AddTimer(mine), TIMER_ERROR_TIMER_IS_ALREADY_ON_A_LIST);
  EXPECT_THAT(list_.getTimers(), ElementsAre(mine));
  EXPECT_THAT(other.getTimers(), IsEmpty());
  EXPECT_THAT(lines(), ElementsAre("E CTimerList::AddTimer | CTimer::setTimerList | 0xFE0F000B"));

  // A timer on no list keeps its deadline but never fires.
  EXPECT_EQ(stranger.StartTimer(0), 0);
  EXPECT_TRUE(stranger.getExpiry().isSet());
  EXPECT_FALSE(stranger.isRunning());
}

// A timer and its list that disagree (set through the public setters) are
// reported where they are found, and the list is left usable.
TEST_F(Timers, DisagreementsBetweenTimerAndListAreReported) {
  const std::string notFound = "0xFE8E000A";
  {
    // Claims the list without being on it: its removal finds nothing.
    int result = -1;
    auto claimant = std::make_unique<CTimer>(&result, nullptr);
    ASSERT_EQ(claimant->setTimerList(&list_), 0);
    claimant.reset();
    EXPECT_THAT(lines(), ElementsAre("E CTimer::~CTimer | CTimerList::RemoveTimer | " + notFound));
  }
  {
    // On the list and flagged running, but not in the running set.
    newLines();
    CTimer* flagged = add("flagged");
    flagged->setRunning(true);
    EXPECT_EQ(list_.RemoveTimer(flagged), TIMERLIST_ERROR_TIMER_NOT_FOUND);
    EXPECT_EQ(flagged->getTimerList(), nullptr) << "detached all the same";
    EXPECT_THAT(list_.getTimers(), IsEmpty());
    EXPECT_THAT(newLines(),
                ElementsAre("E CTimerList::RemoveTimer | CTimerList::removeTimerFromRunning | " + notFound));
  }
  {
    // Flagged running before it was added: the list starts it afresh.
    int result = -1;
    auto joining = std::make_unique<CTimer>(&result, nullptr);
    joining->setRunning(true);
    ASSERT_EQ(list_.AddTimer(joining.get()), 0);
    EXPECT_FALSE(joining->isRunning());
    joining->StartTimer(0);
    EXPECT_THAT(list_.getRunning(), ElementsAre(joining.get())) << "in the running set once started";
    EXPECT_EQ(list_.removeTimerFromRunning(joining.get()), 0);
  }
  {
    // In the running set without a deadline: the check stops there.
    CTimer* unstarted = add("unstarted");
    CTimer* due = add("due");
    due->StartTimer(0);
    ASSERT_EQ(list_.addTimerToRunning(unstarted), 0);
    EXPECT_EQ(list_.CheckExpired(), TIMER_ERROR_TIMER_NOT_RUNNING);
    EXPECT_THAT(newLines(),
                ElementsAre("E CTimerList::CheckExpired | Timer running list contains a timer that is not running"));
    EXPECT_THAT(fired_, ElementsAre("due")) << "sorted last, it is reached after the due timer";
    EXPECT_EQ(list_.removeTimerFromRunning(unstarted), 0);
    EXPECT_THAT(list_.getRunning(), IsEmpty());
    EXPECT_EQ(list_.CheckExpired(), 0);
  }
}

TEST_F(Timers, TheClockBeingSetMovesEveryDeadline) {
  CTimer* t = add("t");
  t->StartTimer(100);
  testctl::offsetWallClock(-1000);
  testctl::stepClock(100);
  EXPECT_EQ(list_.CheckExpired(), 0);
  EXPECT_THAT(fired_, IsEmpty()) << "set back: the deadline is a second further away";
  testctl::stepClock(1000);
  EXPECT_EQ(list_.CheckExpired(), 0);
  EXPECT_THAT(fired_, ElementsAre("t"));

  t->StartTimer(60000);
  testctl::offsetWallClock(60000);
  EXPECT_EQ(list_.CheckExpired(), 0);
  EXPECT_THAT(fired_, ElementsAre("t", "t")) << "set forward: fires with no time passed";
}

namespace {

struct Observer : ITimerCB {
  std::vector<std::pair<void*, int32_t>> calls;
  void OnTimerExpired(void* userData, int32_t value) override { calls.push_back({userData, value}); }
};

}  // namespace

TEST_F(Timers, BothConstructorForms) {
  Observer observer;
  int marker = 0;
  int result = -1;
  CTimer connect(&result, &list_, &observer, &marker, 4);
  EXPECT_EQ(result, 0);
  CTimer noObject(&result, &list_, static_cast<ITimerCB*>(nullptr), nullptr, 4);
  EXPECT_EQ(result, TIMER_ERROR_BAD_PARAMETER);
  CTimer deadline(&result, &list_);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(list_.getTimers().size(), 3u);

  connect.StartTimer(8000);
  noObject.StartTimer(10);
  deadline.StartTimer(10);
  testctl::stepClock(8000);
  EXPECT_EQ(list_.CheckExpired(), 0);
  ASSERT_EQ(observer.calls.size(), 1u);
  EXPECT_EQ(observer.calls[0].first, &marker);
  EXPECT_EQ(observer.calls[0].second, 4);
  EXPECT_FALSE(deadline.getExpiry().isSet()) << "a deadline polled by its owner";
  EXPECT_FALSE(noObject.getExpiry().isSet());
  EXPECT_THAT(lines(), IsEmpty());
}

TEST(TimerListLifetime, DeletingAListWithTimersDetachesThem) {
  CapturingLogger* sink = new CapturingLogger;
  int scopeResult = -1;
  CLoggerScope scope(&scopeResult, sink);
  testctl::freezeClock(1700000000000);
  auto list = std::make_unique<CTimerList>();
  int result = -1;
  CTimer first(&result, list.get());
  CTimer second(&result, list.get());
  second.StartTimer(100);
  list.reset();
  EXPECT_EQ(first.getTimerList(), nullptr);
  EXPECT_EQ(second.getTimerList(), nullptr);
  EXPECT_FALSE(second.isRunning());
  ASSERT_EQ(sink->lines().size(), 1u);
  EXPECT_EQ(briefLine(sink->lines()[0]), "E CTimerList::~CTimerList | Deletion of timer list containing 2 timers");
}
