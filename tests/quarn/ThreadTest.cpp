// The worker-thread wrapper: COM around the run, the start routines and the
// clean-up of a thread that was started, has ended or still runs.
#include "vpn/Common/Utility/Win/Thread.h"

#include "logging/ErrorNames.h"

#include "LogLines.h"
#include "testctl.h"

#include <gmock/gmock.h>
#include <objbase.h>

#include <chrono>
#include <future>

using testing::ElementsAre;
using testing::IsEmpty;
using testing::MatchesRegex;

namespace {

// A worker whose run a test controls; started the way an owner would.
class Worker : public CThread {
 public:
  explicit Worker(int result = 0) : result_(result) {}
  ~Worker() override {
    // The run must be over before this object goes.
    release();
    if (done_.valid()) done_.wait();
  }
  int Run() override {
    ++runs;
    if (holdRun_) gate_.get_future().wait();
    int result = result_;
    // The owner may destroy the object as soon as this is set.
    finished_.set_value();
    return result;
  }
  void start(bool holdRun) {
    holdRun_ = holdRun;
    done_ = finished_.get_future();
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, runThread, this, 0, &id);
    ASSERT_NE(thread, nullptr);
    recordStarted(thread, id);
  }
  void release() {
    if (holdRun_ && !released_) {
      released_ = true;
      gate_.set_value();
    }
  }
  void waitUntilRunOver() { done_.wait(); }
  void markFinished() { recordFinished(); }

  int runs = 0;

 private:
  int result_;
  bool holdRun_ = false;
  bool released_ = false;
  std::promise<void> gate_;
  std::promise<void> finished_;
  std::future<void> done_;
};

class Thread : public LoggedTest {};

}  // namespace

TEST_F(Thread, InvokeRunInitialisesComAroundTheRun) {
  enum Prior { None, Mta, Sta };
  struct Case {
    const char* label;
    Prior prior;
    unsigned failingInit;  // 0: none; else the nth CoInitializeEx of invokeRun
    std::vector<DWORD> initFlags;
    bool runCalled;
    unsigned uninits;
    int result;
  };
  const Case cases[] = {
      {"no apartment yet", None, 0, {4}, true, 1, 0},
      {"in the MTA already", Mta, 0, {4}, true, 1, 0},
      {"in an STA: joins it", Sta, 0, {4, 6}, true, 1, 0},
      {"init fails", None, 1, {4}, false, 0, THREAD_ERROR_COM_INIT_FAILED},
      {"second init fails", Sta, 2, {4, 6}, false, 0, THREAD_ERROR_COM_INIT_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    if (c.prior != None) {
      ASSERT_EQ(CoInitializeEx(nullptr, c.prior == Sta ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED), S_OK);
    }
    size_t priorCalls = testctl::coInitializeCalls().size();
    if (c.failingInit) testctl::armFault("CoInitializeEx", c.failingInit, static_cast<DWORD>(E_OUTOFMEMORY));
    Worker worker;
    EXPECT_EQ(worker.invokeRun(), c.result);
    std::vector<DWORD> calls = testctl::coInitializeCalls();
    EXPECT_EQ(std::vector<DWORD>(calls.begin() + static_cast<std::ptrdiff_t>(priorCalls), calls.end()), c.initFlags);
    EXPECT_EQ(worker.runs, c.runCalled ? 1 : 0);
    EXPECT_EQ(testctl::coUninitializeCalls(), c.uninits);
    EXPECT_EQ(testctl::comInitCount(), c.prior == None ? 0u : 1u) << "balanced";
    if (c.result) {
      EXPECT_THAT(newLines(), ElementsAre("E CThread::invokeRun | CoInitializeEx | 0x8007000E"));
    } else {
      EXPECT_THAT(newLines(), IsEmpty());
    }
    if (c.prior != None) CoUninitialize();
  }
}

TEST_F(Thread, RunResultIsTheThreadsExitCode) {
  Worker worker(static_cast<int>(0xFE000001));
  worker.start(false);
  ASSERT_EQ(WaitForSingleObject(worker.getThreadHandle(), 10000), WAIT_OBJECT_0);
  DWORD exitCode = 0;
  ASSERT_TRUE(GetExitCodeThread(worker.getThreadHandle(), &exitCode));
  EXPECT_EQ(exitCode, 0xFE000001u);
  EXPECT_THAT(lines(), ElementsAre("E CThread::invokeRun | IRunnable::Run | 0xFE000001"));
}

TEST_F(Thread, SelfDisposingRoutineCallsDestroy) {
  struct Disposing : CThread {
    bool* destroyed;
    explicit Disposing(bool* flag) : destroyed(flag) {}
    void Destroy() override {
      *destroyed = true;
      delete this;
    }
  };
  bool destroyed = false;
  EXPECT_EQ(runThreadThenDestroy(new Disposing(&destroyed)), 0u);
  EXPECT_TRUE(destroyed);

  CThread plain;
  EXPECT_EQ(runThreadThenDestroy(&plain), 0u);
  EXPECT_EQ(plain.Stop(), 0);
  EXPECT_THAT(lines(), ElementsAre("E CThread::Destroy | IRunnable::Destroy not Implemented"));
}

namespace {

// A worker that disposes of itself, started as an owner would: a system
// thread running the self-disposing routine, recorded as started. Its
// Destroy deletes it, or hands it to its owner's thread to delete and waits
// for that while its own thread still runs.
class SelfDisposing : public CThread {
 public:
  enum class Ending { DeletedByDestroy, KilledFromItsOwnRun, HandedToItsOwner };
  SelfDisposing(Ending ending, std::promise<void>* gone, std::promise<SelfDisposing*>* handOver)
      : ending_(ending), gone_(gone), goneSeen_(gone->get_future().share()), handOver_(handOver) {}
  ~SelfDisposing() override { gone_->set_value(); }
  int Run() override {
    // The owner's record is in place before the run looks at it.
    started_.get_future().wait();
    if (ending_ == Ending::KilledFromItsOwnRun) StaticKill();
    return 0x2A;
  }
  void Destroy() override {
    if (ending_ != Ending::HandedToItsOwner) {
      delete this;
      return;
    }
    std::shared_future<void> goneSeen = goneSeen_;
    handOver_->set_value(this);
    goneSeen.wait();
  }
  DWORD start() {
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, runThreadThenDestroy, this, 0, &id);
    EXPECT_NE(thread, nullptr);
    recordStarted(thread, id);
    started_.set_value();
    return id;
  }
  std::shared_future<void> goneSeen() const { return goneSeen_; }

 private:
  Ending ending_;
  std::promise<void>* gone_;
  std::shared_future<void> goneSeen_;
  std::promise<SelfDisposing*>* handOver_;
  std::promise<void> started_;
};

}  // namespace

// The clean-up of a worker whose run is over must not take its thread for
// one that still runs unexpectedly, nor stop the thread it runs on.
TEST_F(Thread, SelfDisposingWorkerEndsWithItsOwnExitCode) {
  struct Case {
    const char* label;
    SelfDisposing::Ending ending;
  };
  const Case cases[] = {
      {"deleted by Destroy", SelfDisposing::Ending::DeletedByDestroy},
      {"killed from its run", SelfDisposing::Ending::KilledFromItsOwnRun},
      {"handed to its owner by Destroy", SelfDisposing::Ending::HandedToItsOwner},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    newLines();
    std::promise<void> gone;
    std::promise<SelfDisposing*> handOver;
    auto* worker = new SelfDisposing(c.ending, &gone, &handOver);
    std::shared_future<void> goneSeen = worker->goneSeen();
    DWORD id = worker->start();
    if (c.ending == SelfDisposing::Ending::HandedToItsOwner) delete handOver.get_future().get();
    EXPECT_EQ(testctl::waitForThreadEnd(id), 0x2Au) << "not 0x8000FFFF";
    EXPECT_EQ(goneSeen.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "the worker is deleted";
    EXPECT_THAT(testctl::terminatedThreads(), IsEmpty());
    EXPECT_EQ(testctl::callCount("TerminateThread"), 0u);
    EXPECT_EQ(testctl::callCount("CloseHandle"), 1u) << "its handle is closed once";
    EXPECT_THAT(newLines(), ElementsAre("E CThread::invokeRun | IRunnable::Run | 0x0000002A"));
  }
}

TEST_F(Thread, CleanUpOfAThread) {
  enum State { NeverStarted, Ended, MarkedFinished, Running };
  struct Case {
    const char* label;
    State state;
    const char* fault;  // armed once, or null
    unsigned exitCodeReads;
    bool terminated;
    std::vector<std::string> lines;  // regular expressions
  };
  const Case cases[] = {
      {"never started", NeverStarted, nullptr, 0, false, {}},
      {"ended", Ended, nullptr, 1, false, {}},
      {"known to be finished", MarkedFinished, nullptr, 0, false, {}},
      {"still running",
       Running,
       nullptr,
       1,
       true,
       {"W CThread::StaticKill \\| Terminated unexpectedly running thread, Reference: '0x[0-9a-f]+', "
        "System ID: '[0-9]+'"}},
      {"exit code unreadable",
       Running,
       "GetExitCodeThread",
       1,
       false,
       {"E CThread::StaticKill \\| ::GetExitCodeThread \\| 0x00000006"}},
      {"termination fails",
       Running,
       "TerminateThread",
       1,
       false,
       {"E CThread::StaticKill \\| ::TerminateThread \\| 0x00000005"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    Worker worker;
    if (c.state != NeverStarted) worker.start(c.state == Running);
    if (c.state == Ended || c.state == MarkedFinished) {
      ASSERT_EQ(WaitForSingleObject(worker.getThreadHandle(), 10000), WAIT_OBJECT_0);
    }
    if (c.state == MarkedFinished) worker.markFinished();
    if (c.fault) testctl::armFault(c.fault, 1, std::string(c.fault) == "TerminateThread" ? 5 : 6);
    HANDLE handle = worker.getThreadHandle();
    DWORD threadId = worker.getThreadId();
    unsigned closes = testctl::callCount("CloseHandle");
    newLines();

    worker.StaticKill();
    EXPECT_EQ(testctl::callCount("GetExitCodeThread"), c.exitCodeReads);
    EXPECT_EQ(testctl::terminatedThreads().size(), c.terminated ? 1u : 0u);
    if (c.terminated) {
      DWORD exitCode = 0;
      EXPECT_EQ(testctl::terminatedThreads()[0], handle);
      EXPECT_FALSE(GetExitCodeThread(handle, &exitCode)) << "the handle is closed";
    }
    EXPECT_EQ(testctl::callCount("CloseHandle"), closes + (c.state == NeverStarted ? 0 : 1));
    EXPECT_FALSE(worker.isStarted());
    EXPECT_EQ(worker.getThreadId(), 0u);
    EXPECT_EQ(worker.getThreadHandle(), nullptr);
    std::vector<std::string> logged = newLines();
    ASSERT_EQ(logged.size(), c.lines.size());
    for (size_t i = 0; i < logged.size(); ++i) EXPECT_THAT(logged[i], MatchesRegex(c.lines[i]));
    if (c.state == NeverStarted) {
      EXPECT_EQ(testctl::callCount("TerminateThread"), 0u);
    }
    worker.release();
    if (c.state != NeverStarted) worker.waitUntilRunOver();
    if (c.terminated) {
      EXPECT_EQ(testctl::waitForThreadEnd(threadId), 0x8000FFFFu) << "the exit code a termination gives";
    }
  }
}
