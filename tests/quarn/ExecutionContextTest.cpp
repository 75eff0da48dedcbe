// The execution-context registry: creation, acquisition counts, releases of
// matching and foreign contexts, and what a deleted context leaves behind.
#include "vpn/Common/Utility/ExecutionContext.h"

#include "logging/ErrorNames.h"
#include "vpn/Common/Utility/Globals.h"
#include "vpn/Common/Utility/InstanceSmartPtr.h"
#include "vpn/Common/Utility/Timer.h"
#include "vpn/include/Event.h"

#include "LogLines.h"
#include "testctl.h"

#include <gmock/gmock.h>

#include <type_traits>

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Returns a copy taken under the lock. An empty registry reads as a null instance with count 0,
// the same as an entry whose context was deleted, so the tests need not tell the two apart.
MultitonEntry entry0() {
  CScopedManualLock hold(MultitonLock);
  return MultitonInstances.empty() ? MultitonEntry{nullptr, 0} : MultitonInstances[0];
}

void ignore(void*, uint32_t) {}

class ExecutionContext : public LoggedTest {
 protected:
  // The registry is global and outlives the fixture, so a context left by one test would make the
  // next creation fail as already initialized.
  void TearDown() override {
    // Every test gives back what it took; a leftover would break the next one.
    EXPECT_EQ(entry0().instance, nullptr);
    LoggedTest::TearDown();
  }
};

}  // namespace

TEST_F(ExecutionContext, SecondCreationIsRefused) {
  CExecutionContext* first = nullptr;
  ASSERT_EQ(CExecutionContext::CreateMultitonInstance(&first), 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->getInstanceIndex(), 0u);
  // Starts as a value that is not null, to show that a refused creation overwrites the pointer
  // with null. The value is never dereferenced.
  CExecutionContext* second = reinterpret_cast<CExecutionContext*>(1);
  EXPECT_EQ(CExecutionContext::CreateMultitonInstance(&second), EXECUTIONCONTEXT_ERROR_ALREADY_INITIALIZED);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(entry0().instance, first);
  // The refused creation does not count as an acquisition.
  EXPECT_EQ(entry0().acquisitionCount, 1u);
  EXPECT_THAT(lines(), ElementsAre("E CExecutionContext::CreateMultitonInstance | "
                                   "Attempting to create a multiton instance class that already exists"));
  // Creation counts as one acquisition, so the creator owes one release even if it never called
  // acquireInstance.
  CExecutionContext::releaseInstance(first);
}

TEST_F(ExecutionContext, LastOfThreeReleasesDeletesAndAllowsANewOne) {
  CExecutionContext* context = nullptr;
  ASSERT_EQ(CExecutionContext::CreateMultitonInstance(&context), 0);
  EXPECT_EQ(CExecutionContext::acquireInstance(0), context);
  EXPECT_EQ(CExecutionContext::acquireInstance(0), context);
  // One from the creation and two from acquireInstance. The releases below take the count from 3
  // to 2 to 1, and the last one deletes the context.
  EXPECT_EQ(entry0().acquisitionCount, 3u);
  CExecutionContext::releaseInstance(context);
  CExecutionContext::releaseInstance(context);
  EXPECT_EQ(entry0().instance, context);
  EXPECT_EQ(entry0().acquisitionCount, 1u);
  CExecutionContext::releaseInstance(context);
  EXPECT_EQ(entry0().instance, nullptr);
  EXPECT_EQ(entry0().acquisitionCount, 0u);
  // Acquiring does not create: after the last release the index gives null until
  // CreateMultitonInstance is called again.
  EXPECT_EQ(CExecutionContext::acquireInstance(0), nullptr);

  CExecutionContext* again = nullptr;
  EXPECT_EQ(CExecutionContext::CreateMultitonInstance(&again), 0);
  EXPECT_EQ(entry0().instance, again);
  CExecutionContext::releaseInstance(again);
  EXPECT_THAT(lines(), IsEmpty());
}

TEST_F(ExecutionContext, AcquiringWhatIsNotThereGivesNull) {
  EXPECT_EQ(CExecutionContext::acquireInstance(0), nullptr);
  EXPECT_EQ(CExecutionContext::acquireInstance(1), nullptr);
  // Pins the number behind the name. The cast is needed because the hexadecimal literal does not
  // fit in an int and is unsigned.
  EXPECT_EQ(EXECUTIONCONTEXT_ERROR_NO_INSTANCE, static_cast<int>(0xFE8D000A));
  EXPECT_THAT(lines(), IsEmpty());
}

TEST_F(ExecutionContext, ForeignAndStrayReleasesDeleteTheGivenContext) {
  CExecutionContext* registered = nullptr;
  ASSERT_EQ(CExecutionContext::CreateMultitonInstance(&registered), 0);
  // The given pointer does not match the registered one, so that context is deleted and the
  // registered one keeps its instance and its count of 1.
  CExecutionContext::releaseInstance(new CExecutionContext);
  EXPECT_EQ(entry0().instance, registered);
  EXPECT_EQ(entry0().acquisitionCount, 1u);

  {
    // A count of zero beside a context is a broken registry: the context goes.
    CScopedManualLock hold(MultitonLock);
    // Sets up by hand a state that paired acquisitions and releases do not reach. The block ends
    // before releaseInstance is called, so the test does not hold the lock during the call.
    MultitonInstances[0].acquisitionCount = 0;
  }
  CExecutionContext::releaseInstance(registered);
  EXPECT_EQ(entry0().instance, nullptr);

  // Swapping with an empty vector takes the entries out of the registry for one call, which
  // reaches the case where there is no entry to compare with. The second swap puts them back for
  // the tests that follow.
  std::vector<MultitonEntry> saved;
  {
    CScopedManualLock hold(MultitonLock);
    saved.swap(MultitonInstances);
  }
  CExecutionContext::releaseInstance(new CExecutionContext);
  {
    CScopedManualLock hold(MultitonLock);
    saved.swap(MultitonInstances);
  }
  // A null pointer is ignored without a log line, so four releases leave three lines.
  CExecutionContext::releaseInstance(nullptr);
  EXPECT_THAT(lines(),
              ElementsAre("W CExecutionContext::releaseInstance | "
                          "Releasing an execution context instance that does not match the multiton vector",
                          "E CExecutionContext::releaseInstance | "
                          "Releasing an execution context instance with a multiton acquisition count of zero",
                          "W CExecutionContext::releaseInstance | "
                          "Releasing an execution context instance that does not exist in the multiton vector"));
}

TEST_F(ExecutionContext, HolderReleasesItsOneAcquisition) {
  static_assert(!std::is_copy_constructible<CInstanceSmartPtr<CExecutionContext>>::value, "one release per hold");
  static_assert(!std::is_copy_assignable<CInstanceSmartPtr<CExecutionContext>>::value, "one release per hold");
  CExecutionContext* created = nullptr;
  ASSERT_EQ(CExecutionContext::CreateMultitonInstance(&created), 0);
  {
    // Takes over the acquisition made by the creation and does not add one: the count stays at 1
    // until "user" acquires its own.
    CInstanceSmartPtr<CExecutionContext> owner(created);
    {
      CInstanceSmartPtr<CExecutionContext> user(CExecutionContext::acquireInstance(0));
      EXPECT_EQ(user.get(), created);
      EXPECT_EQ(entry0().acquisitionCount, 2u);
    }
    EXPECT_EQ(entry0().acquisitionCount, 1u);
    // A holder may be given null. It then tests as false and has nothing to give back at the end
    // of the block.
    CInstanceSmartPtr<CExecutionContext> nothing(CExecutionContext::acquireInstance(1));
    EXPECT_FALSE(nothing);
  }
  // The end of the outer block released the last acquisition, which deleted the context.
  EXPECT_EQ(entry0().instance, nullptr);
}

TEST_F(ExecutionContext, EventsAndTimersOutliveTheirDeletedContext) {
  CExecutionContext* context = nullptr;
  ASSERT_EQ(CExecutionContext::CreateMultitonInstance(&context), 0);
  int result = -1;
  // Both objects are held by unique_ptr, so the test can delete the context first and destroy them
  // afterwards, in an order of its choice.
  auto event = std::make_unique<CCEvent>(&result, &context->getEventList(), 2, ignore, nullptr, 0);
  auto timer = std::make_unique<CTimer>(&result, &context->getTimerList());
  // The creation's acquisition is the only one, so this release deletes the context together with
  // its two lists.
  CExecutionContext::releaseInstance(context);
  // Each list clears the back pointers of what it still holds. The destructors of the event and
  // the timer therefore have no list to leave.
  EXPECT_EQ(event->getEventList(), nullptr);
  EXPECT_EQ(timer->getTimerList(), nullptr);
  // The timer list goes first, then the event list.
  EXPECT_THAT(lines(), ElementsAre("E CTimerList::~CTimerList | Deletion of timer list containing 1 timers",
                                   "E CEventList::~CEventList | Deletion of event list containing '1' events"));
  event.reset();
  timer.reset();
  // lines() still holds the two lines checked above, so a size of 2 means that the destructors
  // logged nothing.
  EXPECT_EQ(lines().size(), 2u) << "nothing touches the deleted lists";
}
