// A console reporter that also keeps every finished run, so that main can
// print the result lines (ResultLine.h) from their figures after all ran.
#pragma once

#include "ResultLine.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

class RunRecorder : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, as the library's own console reporter does.
  RunRecorder() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred)
        failed_ = true;
      else if (run.iterations > 0)
        runs_.push_back(run);
    }
  }

  // The run named `name`, alone or followed by "/<arguments>", or null.
  const Run* find(const std::string& name) const {
    for (const Run& run : runs_) {
      std::string full = run.benchmark_name();
      if (full.compare(0, name.size(), name) == 0 && (full.size() == name.size() || full[name.size()] == '/'))
        return &run;
    }
    return nullptr;
  }

  // One result line from the run `run`; `figures` gives (ours, baseline) from it.
  template <class Figures>
  void printResult(const char* name, const std::string& run, Figures figures, const char* unit, double goal) const {
    const Run* found = find(run);
    if (!found) {
      printNotRun(name);
      return;
    }
    std::pair<double, double> measured = figures(*found);
    printResultLine(name, measured.first, measured.second, unit, goal);
  }

  // A benchmark stopped with an error.
  bool failed() const { return failed_; }

  static double counter(const Run& run, const char* name) { return run.counters.at(name).value; }
  // Figures for printResult: two counters of the run.
  static auto counters(const char* ours, const char* baseline) {
    return [ours, baseline](const Run& run) { return std::make_pair(counter(run, ours), counter(run, baseline)); };
  }
  static double realMillisecondsPerIteration(const Run& run) {
    return run.real_accumulated_time / static_cast<double>(run.iterations) * 1e3;
  }
  static double cpuMillisecondsPerIteration(const Run& run) {
    return run.cpu_accumulated_time / static_cast<double>(run.iterations) * 1e3;
  }

 private:
  std::vector<Run> runs_;
  bool failed_ = false;
};

// The main of a benchmark program: runs what the command line selects, then
// `printResults(runs)`; exits with 1 when a benchmark stopped with an error.
template <class PrintResults>
int runBenchmarks(int argc, char** argv, PrintResults printResults) {
  benchmark::Initialize(&argc, argv);
  RunRecorder runs;
  benchmark::RunSpecifiedBenchmarks(&runs);
  printResults(runs);
  benchmark::Shutdown();
  return runs.failed() ? 1 : 0;
}
