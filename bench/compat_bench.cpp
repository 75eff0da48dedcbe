// The compatibility checks against their own parsing cost, in the same run and
// over the same files in the winshim sandbox: the baseline reads each manifest
// (new and installed) with the readers' file helper and parses it with a bare
// read_json into a ptree, nothing else. Two sizes: typical manifests, and
// dependency manifests of 250 entries with five required interfaces each.
// Each benchmark reports measured/baseline as the counter "ratio" (goal <= 1.3).
#include "CompatibilityChecker.h"
#include "ManifestFile.h"

#include "testctl.h"

#include "RunRecorder.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <set>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::wstring kFolder = L"C:\\Program Files (x86)\\Brenvok\\Brenvok Halvesse\\Install\\";
const std::wstring kNewComponent = L"C:\\Staging\\component.json";
const std::wstring kNewDependency = L"C:\\Staging\\dependency.json";
const char* const kApis[] = {"vpn", "brackel", "wendry", "vesk", "ossel"};
// Every component manifest name has entries of its architecture, so no check ends in 51.
const char* const kArchitectures[] = {"x86", "x64", "arm64"};

std::string componentJson(const std::string& architecture) {
  std::string interfaces;
  for (const char* api : kApis) {
    if (!interfaces.empty()) interfaces += ", ";
    interfaces += std::string("{\"id\": \"com.brenvok.halvesse.ludric.api.") + api +
                  "\", \"min_supported_version\": \"1.0\", \"max_supported_version\": \"9.0.0.0\"}";
  }
  return "{\"component\": [{\"type\": \"component\", \"id\": \"com.brenvok.halvesse.ludric\", \"display_name\": "
         "\"Ludric\", \"version\": \"3.1.0.7\", \"architecture\": \"" + architecture +
         "\", \"platform\": \"windows\", \"lib_version\": \"2.4\", \"tool_version\": \"1.9.3\", \"interfaces\": [" +
         interfaces + "]}]}";
}

std::string dependencyJson(const std::string& consumer, int entries) {
  std::string list;
  for (int i = 0; i < entries; ++i) {
    std::string required;
    for (const char* api : kApis) {
      if (!required.empty()) required += ", ";
      required += std::string("{\"id\": \"com.brenvok.halvesse.ludric.api.") + api + "\", \"version\": \"2." +
                  std::to_string(i % 7) + "\"}";
    }
    if (!list.empty()) list += ", ";
    list += std::string("{\"display_name\": \"Ludric\", \"type\": \"component\", \"id\": "
                        "\"com.brenvok.halvesse.ludric\", \"condition\": [{\"architecture\": \"") +
            kArchitectures[i % 3] + "\", \"platform\": \"windows\"}], \"require\": [{\"version\": \"3.1.0.7\", "
            "\"interfaces\": [" + required + "]}]}";
  }
  return "{\"component\": [{\"type\": \"module\", \"id\": \"com.brenvok.halvesse." + consumer +
         "\", \"display_name\": \"Module\", \"version\": \"5.2.1\", \"dependencies\": [" + list + "]}]}";
}

// The installed set and both new manifests; returns every path the checks read.
std::vector<std::wstring> installAll(int entries) {
  testctl::reset();
  std::vector<std::wstring> dependencies, components;
  for (const char* consumer : {"vpn", "vesk", "brackel", "ossel"}) {
    std::wstring path = kFolder + L"Dependency\\" + std::wstring(consumer, consumer + std::strlen(consumer)) +
                        L"_manifest.json";
    testctl::writeFile(path, dependencyJson(consumer, entries));
    dependencies.push_back(path);
  }
  const std::pair<const wchar_t*, const char*> names[] = {{L"pelvar.json", "x86"},
                                                          {L"pelvar64.json", "x64"},
                                                          {L"pelvar-arm64.json", "arm64"},
                                                          {L"pelvar64-kext.json", "x64"},
                                                          {L"pelvar-arm64-kext.json", "arm64"}};
  for (const auto& [name, architecture] : names) {
    testctl::writeFile(kFolder + L"Component\\" + name, componentJson(architecture));
    components.push_back(kFolder + L"Component\\" + name);
  }
  testctl::writeFile(kNewComponent, componentJson("x64"));
  testctl::writeFile(kNewDependency, dependencyJson("brackel", entries));
  std::vector<std::wstring> paths = dependencies;
  paths.insert(paths.end(), components.begin(), components.end());
  return paths;
}

void bareParse(const std::wstring& path) {
  ManifestResult code = 0;
  std::string errorText;
  std::optional<std::string> text = loadManifestText(path, code, errorText);
  if (!text) throw std::runtime_error("manifest not read");
  std::istringstream stream(*text);
  boost::property_tree::ptree root;
  boost::property_tree::read_json(stream, root);
  benchmark::DoNotOptimize(root);
}

using Clock = std::chrono::steady_clock;

template <typename Measured, typename Baseline>
void measureAgainstBaseline(benchmark::State& state, Measured measured, Baseline baseline) {
  double measuredSeconds = 0;
  double baselineSeconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    measured();
    auto middle = Clock::now();
    baseline();
    auto end = Clock::now();
    double once = std::chrono::duration<double>(middle - start).count();
    measuredSeconds += once;
    baselineSeconds += std::chrono::duration<double>(end - middle).count();
    state.SetIterationTime(once);
  }
  state.counters["baseline_ms"] = baselineSeconds * 1e3 / static_cast<double>(state.iterations());
  state.counters["ratio"] = measuredSeconds / baselineSeconds;
}

int entriesOf(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

void BM_CheckNewLudricAgainstInstalledDependencies(benchmark::State& state) {
  std::vector<std::wstring> installed = installAll(entriesOf(state));
  MSIHANDLE session = testctl::openSession();
  CCompatibilityChecker checker(session);
  measureAgainstBaseline(
      state,
      [&] {
        std::set<int32_t> incompatible;
        if (checker.checkNewLudricAgainstInstalledDependencies(kNewComponent, incompatible) != 0) {
          state.SkipWithError("not compatible");
        }
      },
      [&] {
        bareParse(kNewComponent);
        for (size_t i = 0; i < 4; ++i) bareParse(installed[i]);
      });
  if (!testctl::infoLines(session).empty()) state.SkipWithError("the check logged a line");
}

void BM_CheckNewDependencyAgainstInstalledLudric(benchmark::State& state) {
  std::vector<std::wstring> installed = installAll(entriesOf(state));
  MSIHANDLE session = testctl::openSession();
  CCompatibilityChecker checker(session);
  measureAgainstBaseline(
      state,
      [&] {
        if (checker.checkNewDependencyAgainstInstalledLudric(kNewDependency) != 0) state.SkipWithError("not compatible");
      },
      [&] {
        bareParse(kNewDependency);
        for (size_t i = 4; i < installed.size(); ++i) bareParse(installed[i]);
      });
  if (!testctl::infoLines(session).empty()) state.SkipWithError("the check logged a line");
}

// 3 entries: typical; 250: large.
BENCHMARK(BM_CheckNewLudricAgainstInstalledDependencies)->Arg(3)->Arg(250)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckNewDependencyAgainstInstalledLudric)->Arg(3)->Arg(250)->UseManualTime()->Unit(benchmark::kMillisecond);

constexpr double kGoal = 1.3;

}  // namespace

int main(int argc, char** argv) {
  return runBenchmarks(argc, argv, [](const RunRecorder& runs) {
    const std::pair<const char*, const char*> rows[] = {
        {"compat: new Ludric, typical vs bare parse", "BM_CheckNewLudricAgainstInstalledDependencies/3"},
        {"compat: new Ludric, 250 entries vs bare parse", "BM_CheckNewLudricAgainstInstalledDependencies/250"},
        {"compat: new dependency, typical vs bare parse", "BM_CheckNewDependencyAgainstInstalledLudric/3"},
        {"compat: new dependency, 250 entries vs bare parse", "BM_CheckNewDependencyAgainstInstalledLudric/250"}};
    for (const auto& [name, run] : rows) {
      // The manual time is the check's own; the baseline's is a counter.
      runs.printResult(
          name, run,
          [](const RunRecorder::Run& found) {
            return std::make_pair(RunRecorder::realMillisecondsPerIteration(found),
                                  RunRecorder::counter(found, "baseline_ms"));
          },
          "ms", kGoal);
    }
  });
}
