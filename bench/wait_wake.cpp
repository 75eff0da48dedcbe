// How long from SetEvent on another thread until CEventList::WaitOnEvents has
// returned with the event's callback run (pumped wait), for lists of 3 and 63
// events; the baseline is a std::condition_variable ping-pong between the
// same two threads. A small factor is expected and no goal is set; a
// tick-bound wait would show about 1,000 ms here.
#include "vpn/include/Event.h"
#include "vpn/include/EventList.h"

#include "testctl.h"

#include "ResultLine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  std::vector<double> samples;  // microseconds
  double median() {
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[samples.size() / 2];
  }
  double p99() {
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  }
};

Figures baselineFigures;
Figures figures3;
Figures figures63;

// The setter thread: on each request, records the time and sets the event.
class Setter {
 public:
  template <class Action>
  explicit Setter(Action action)
      : thread_([this, action] {
          std::unique_lock<std::mutex> hold(mutex_);
          for (;;) {
            wake_.wait(hold, [this] { return request_ || stop_; });
            if (stop_) return;
            request_ = false;
            setAt_ = Clock::now();
            action();
          }
        }) {}
  ~Setter() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  void request() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      request_ = true;
    }
    wake_.notify_one();
  }
  Clock::time_point setAt() {
    std::lock_guard<std::mutex> hold(mutex_);
    return setAt_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool request_ = false;
  bool stop_ = false;
  Clock::time_point setAt_;
  std::thread thread_;
};

void markDone(void* when, uint32_t) { *static_cast<Clock::time_point*>(when) = Clock::now(); }
void ignore(void*, uint32_t) {}

void waitWake(benchmark::State& state, size_t listSize, Figures& figures) {
  testctl::reset();
  CEventList list;
  std::vector<std::unique_ptr<CCEvent>> others;
  Clock::time_point doneAt;
  int result = -1;
  CCEvent target(&result, &list, 2, markDone, &doneAt, 0);
  for (size_t i = 1; i < listSize; ++i) others.push_back(std::make_unique<CCEvent>(&result, &list, 2, ignore, nullptr, 0));
  Setter setter([&target] { target.SetEvent(); });
  for (auto _ : state) {
    doneAt = Clock::time_point();
    setter.request();
    while (doneAt == Clock::time_point()) list.WaitOnEvents();
    double seconds = std::chrono::duration<double>(doneAt - setter.setAt()).count();
    figures.samples.push_back(seconds * 1e6);
    state.SetIterationTime(seconds);
  }
}

void BM_WaitOnEvents3(benchmark::State& state) { waitWake(state, 3, figures3); }
void BM_WaitOnEvents63(benchmark::State& state) { waitWake(state, 63, figures63); }

void BM_ConditionVariablePingPong(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable signalled;
  bool flag = false;
  Setter setter([&] {
    std::lock_guard<std::mutex> hold(mutex);
    flag = true;
    signalled.notify_one();
  });
  for (auto _ : state) {
    setter.request();
    std::unique_lock<std::mutex> hold(mutex);
    signalled.wait(hold, [&] { return flag; });
    flag = false;
    Clock::time_point doneAt = Clock::now();
    hold.unlock();
    double seconds = std::chrono::duration<double>(doneAt - setter.setAt()).count();
    baselineFigures.samples.push_back(seconds * 1e6);
    state.SetIterationTime(seconds);
  }
}

BENCHMARK(BM_ConditionVariablePingPong)->UseManualTime()->Iterations(2000);
BENCHMARK(BM_WaitOnEvents3)->UseManualTime()->Iterations(2000);
BENCHMARK(BM_WaitOnEvents63)->UseManualTime()->Iterations(2000);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  double base = baselineFigures.median();
  std::printf("\n%-34s %12s %12s %10s\n", "wake-up (us)", "median", "p99", "x baseline");
  std::printf("%-34s %12.1f %12.1f %10s\n", "condition_variable ping-pong", base, baselineFigures.p99(), "1.0");
  std::printf("%-34s %12.1f %12.1f %10.1f\n", "WaitOnEvents, 3 events, pumped", figures3.median(), figures3.p99(),
              base > 0 ? figures3.median() / base : 0);
  std::printf("%-34s %12.1f %12.1f %10.1f\n", "WaitOnEvents, 63 events, pumped", figures63.median(), figures63.p99(),
              base > 0 ? figures63.median() / base : 0);
  std::printf("\n");
  const std::pair<const char*, Figures*> rows[] = {{"wake-up, 3 events vs condition_variable (median)", &figures3},
                                                   {"wake-up, 63 events vs condition_variable (median)", &figures63}};
  for (const auto& [name, figures] : rows) {
    if (base > 0 && !figures->samples.empty())
      printResultLine(name, figures->median(), base, "us", 0);
    else
      printNotRun(name);
  }
  benchmark::Shutdown();
  return 0;
}
