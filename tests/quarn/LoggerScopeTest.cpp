#include "logging/DebugLog.h"
#include "logging/LoggerScope.h"

#include "QuarnTest.h"
#include "testctl.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

int logOne() { return logDebugMessage("f", "x.cpp", 1, 'I', "line"); }

const int kLineLength = static_cast<int>(std::string("Function: f\nFile: x.cpp\nLine: 1\nline").size());

}  // namespace

TEST(LoggerScope, SinkLivesUntilTheLastOfThreeScopesInAnyOrder) {
  std::array<int, 3> order = {0, 1, 2};
  do {
    SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
    testctl::reset();
    bool deleted = false;
    auto* sink = new CapturingLogger(&deleted);
    std::array<int, 3> results{-1, -1, -1};
    std::unique_ptr<CLoggerScope> scopes[3];
    scopes[0] = std::make_unique<CLoggerScope>(&results[0], sink);
    scopes[1] = std::make_unique<CLoggerScope>(&results[1], nullptr);
    scopes[2] = std::make_unique<CLoggerScope>(&results[2], nullptr);
    EXPECT_EQ(results, (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(testctl::loadedModules(), 2u);
    EXPECT_EQ(testctl::dataFileModules(), 2u) << "message modules are mapped as data, not run";
    scopes[order[0]].reset();
    scopes[order[1]].reset();
    EXPECT_FALSE(deleted);
    EXPECT_EQ(logOne(), 0) << "lines still reach the sink";
    EXPECT_EQ(sink->lines().size(), 1u);
    scopes[order[2]].reset();
    EXPECT_TRUE(deleted);
    EXPECT_EQ(testctl::loadedModules(), 0u);
    EXPECT_EQ(logOne(), kLineLength) << "no sink after the last scope";
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(LoggerScope, SecondSinkIsDeletedAtOnce) {
  bool firstDeleted = false;
  bool secondDeleted = false;
  auto* first = new CapturingLogger(&firstDeleted);
  int result = -1;
  CLoggerScope outer(&result, first);
  {
    int innerResult = -1;
    CLoggerScope inner(&innerResult, new CapturingLogger(&secondDeleted));
    EXPECT_EQ(innerResult, 0);
    EXPECT_TRUE(secondDeleted);
    logOne();
  }
  EXPECT_FALSE(firstDeleted);
  EXPECT_EQ(first->lines().size(), 1u);
  EXPECT_EQ(testctl::callCount("LoadLibraryExW"), 2u) << "modules are loaded once";
}

TEST(LoggerScope, NoSinkAtAllReportsNotImplementedAndLoadsNothing) {
  int result = 0;
  {
    CLoggerScope scope(&result, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(result), 0xFE000001u);
    EXPECT_EQ(testctl::callCount("LoadLibraryExW"), 0u);
    EXPECT_EQ(logOne(), kLineLength);
  }
  // The count was raised and lowered: a later scope installs its sink.
  auto* sink = new CapturingLogger;
  CLoggerScope scope(&result, sink);
  EXPECT_EQ(result, 0);
  logOne();
  EXPECT_EQ(sink->lines().size(), 1u);
}

TEST(LoggerScope, ModuleLoadFailuresKeepLoggingAndFreeWhatWasLoaded) {
  struct Case {
    unsigned failingLoad;  // 1 wininet, 2 winhttp
    unsigned loadsTried;
    unsigned loadedWhileAlive;
  };
  for (const Case& c : {Case{1, 1, 0}, Case{2, 2, 1}}) {
    SCOPED_TRACE(c.failingLoad);
    testctl::reset();
    testctl::armFault("LoadLibraryExW", c.failingLoad, ERROR_MOD_NOT_FOUND);
    bool deleted = false;
    auto* sink = new CapturingLogger(&deleted);
    {
      int result = 0;
      CLoggerScope scope(&result, sink);
      EXPECT_EQ(static_cast<uint32_t>(result), 0xFE000007u);
      EXPECT_EQ(testctl::callCount("LoadLibraryExW"), c.loadsTried);
      EXPECT_EQ(testctl::loadedModules(), c.loadedWhileAlive);
      EXPECT_EQ(logOne(), 0);
      EXPECT_EQ(sink->lines().size(), 1u);
    }
    EXPECT_TRUE(deleted);
    EXPECT_EQ(testctl::loadedModules(), 0u);
    EXPECT_EQ(testctl::callCount("FreeLibrary"), c.loadedWhileAlive) << "each loaded module freed once";
  }
}

TEST(LoggerScope, LoggerLockIsBuiltOnceAndLeftFree) {
  CManualLock& lock = getLoggerLock();
  EXPECT_EQ(&getLoggerLock(), &lock);
  int result = 0;
  { CLoggerScope scope(&result, new CapturingLogger); }
  EXPECT_EQ(lock.Unlock(), 0u) << "no entry left behind";
}

TEST(LoggerScope, ASecondThreadTakesAScopeAfterTheFirstThreadsScopeEnded) {
  unsigned enters = testctl::callCount("EnterCriticalSection");
  unsigned leaves = testctl::callCount("LeaveCriticalSection");
  int result = -1;
  { CLoggerScope first(&result, new CapturingLogger); }
  EXPECT_EQ(testctl::callCount("EnterCriticalSection") - enters, testctl::callCount("LeaveCriticalSection") - leaves)
      << "every entry into the logger lock was left";

  // An entry left behind keeps the lock owned by this thread: the other
  // thread's scope would wait for it for ever.
  bool deleted = false;
  auto* sink = new CapturingLogger(&deleted);
  std::promise<void> scopeEnded;
  std::future<void> ended = scopeEnded.get_future();
  std::thread second([&] {
    int secondResult = -1;
    {
      CLoggerScope scope(&secondResult, sink);
      EXPECT_EQ(secondResult, 0);
      EXPECT_EQ(logOne(), 0);
    }
    scopeEnded.set_value();
  });
  bool taken = ended.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!taken) {
    // Lets the waiting thread go, so that the test can end.
    while (getLoggerLock().Unlock() != 0) {
    }
  }
  second.join();
  EXPECT_TRUE(taken) << "the first thread's scope still holds the logger lock";
  EXPECT_TRUE(deleted) << "the second thread's sink was installed and deleted with its scope";
}
