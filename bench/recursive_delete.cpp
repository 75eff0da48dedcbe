// RecursiveDeleteDirectory through winshim against std::filesystem::remove_all
// on an identical tree in the same run: 200 folders three levels deep with
// 100 small files each, every tenth file read-only. Each tree is built afresh
// outside the timing. Prints both timings and their ratio (goal: at most 1.5),
// in wall time and in CPU time, which the disk's other users sway less.
#include "vpn/Common/Utility/DeleteFolder.h"

#include "testctl.h"

#include "RunRecorder.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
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

constexpr double kGoal = 1.5;

}  // namespace

int main(int argc, char** argv) {
  return runBenchmarks(argc, argv, [](const RunRecorder& runs) {
    const RunRecorder::Run* ours = runs.find("BM_RecursiveDeleteDirectory");
    const RunRecorder::Run* baseline = runs.find("BM_StdRemoveAll");
    const char* const wall = "recursive delete vs remove_all, host, wall";
    const char* const cpu = "recursive delete vs remove_all, host, CPU";
    if (ours && baseline) {
      printResultLine(wall, RunRecorder::realMillisecondsPerIteration(*ours),
                      RunRecorder::realMillisecondsPerIteration(*baseline), "ms", kGoal);
      printResultLine(cpu, RunRecorder::cpuMillisecondsPerIteration(*ours),
                      RunRecorder::cpuMillisecondsPerIteration(*baseline), "ms", kGoal);
    } else {
      printNotRun(wall);
      printNotRun(cpu);
    }
  });
}
