// RecursiveDeleteDirectory through winshim against std::filesystem::remove_all
// on an identical tree in the same run: 200 folders three levels deep with
// 100 small files each, every tenth file read-only. Each tree is built afresh
// outside the timing. Prints both timings and their ratio (goal: at most 1.5).
#include "vpn/Common/Utility/DeleteFolder.h"

#include "testctl.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

void buildTree(const std::string& root) {
  int file = 0;
  for (int top = 0; top < 5; ++top) {
    for (int middle = 0; middle < 8; ++middle) {
      for (int leaf = 0; leaf < 5; ++leaf) {
        std::string folder = root + "/t" + std::to_string(top) + "/m" + std::to_string(middle) + "/l" +
                             std::to_string(leaf);
        fs::create_directories(folder);
        for (int i = 0; i < 100; ++i, ++file) {
          std::string path = folder + "/f" + std::to_string(i) + ".dat";
          int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, (file % 10 == 0) ? 0444 : 0644);
          if (fd < 0 || write(fd, "0123456789abcdef", 16) != 16) throw std::runtime_error("cannot write " + path);
          close(fd);
        }
      }
    }
  }
}

void BM_RecursiveDeleteDirectory(benchmark::State& state) {
  testctl::reset();
  std::string root = testctl::sandboxPath(L"C:\\Bench");
  for (auto _ : state) {
    state.PauseTiming();
    buildTree(root);
    state.ResumeTiming();
    if (!RecursiveDeleteDirectory(L"C:\\Bench", L"C:\\Windows\\TEMP")) state.SkipWithError("tree not removed");
  }
}

void BM_StdRemoveAll(benchmark::State& state) {
  std::string root = (fs::temp_directory_path() / ("bench-remove-all-" + std::to_string(getpid()))).string();
  for (auto _ : state) {
    state.PauseTiming();
    buildTree(root);
    state.ResumeTiming();
    if (fs::remove_all(root) == 0) state.SkipWithError("tree not removed");
  }
}

BENCHMARK(BM_RecursiveDeleteDirectory)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_StdRemoveAll)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// Keeps each benchmark's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.iterations > 0) {
        perIteration[run.benchmark_name()] = run.real_accumulated_time / run.iterations;
        cpuPerIteration[run.benchmark_name()] = run.cpu_accumulated_time / run.iterations;
      }
  }
  std::map<std::string, double> perIteration;
  std::map<std::string, double> cpuPerIteration;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ours = reporter.perIteration.find("BM_RecursiveDeleteDirectory/iterations:10/real_time");
  auto baseline = reporter.perIteration.find("BM_StdRemoveAll/iterations:10/real_time");
  if (ours == reporter.perIteration.end() || baseline == reporter.perIteration.end()) return 0;
  std::printf("RecursiveDeleteDirectory: %.1f ms, std::filesystem::remove_all: %.1f ms, ratio %.2f (goal <= 1.5)\n",
              ours->second * 1e3, baseline->second * 1e3, ours->second / baseline->second);
  // Wall time swings with the disk's other users; CPU time is the steadier comparison.
  double oursCpu = reporter.cpuPerIteration[ours->first];
  double baselineCpu = reporter.cpuPerIteration[baseline->first];
  std::printf("CPU: %.1f ms against %.1f ms, ratio %.2f\n", oursCpu * 1e3, baselineCpu * 1e3, oursCpu / baselineCpu);
  benchmark::Shutdown();
  return 0;
}
