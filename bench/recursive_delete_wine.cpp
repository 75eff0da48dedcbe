// RecursiveDeleteDirectory against std::filesystem::remove_all through the real
// Win32 API (cross-built, run under Wine by scripts/bench): the same tree
// of 30,000 small files in 300 folders (30 top folders, each holding 100 files
// and 9 subfolders of 100 files), built afresh before each timed delete, in the
// same place. The two deletes alternate so that both meet the same load.
// Prints every run, both medians and their ratio (goal: at most 1.5).
//
//   recursive_delete_wine.exe [runs] [folder]     (default: 5 runs of each, C:\bench_recursive_delete)
//
// No file is read-only: remove_all does not clear the bit, so it could not
// delete such a tree.
#include <windows.h>

#include "vpn/Common/Utility/DeleteFolder.h"

#include "ResultLine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kTopFolders = 30;
constexpr int kSubfolders = 9;
constexpr int kFilesPerFolder = 100;
constexpr double kGoal = 1.5;

void makeFolder(const std::wstring& path) {
  if (!CreateDirectoryW(path.c_str(), nullptr))
    throw std::runtime_error("CreateDirectoryW failed with " + std::to_string(GetLastError()));
}

void fillFolder(const std::wstring& folder) {
  makeFolder(folder);
  static const char kContent[] = "0123456789abcdef";
  for (int i = 0; i < kFilesPerFolder; ++i) {
    std::wstring path = folder + L"\\f" + std::to_wstring(i) + L".dat";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
      throw std::runtime_error("CreateFileW failed with " + std::to_string(GetLastError()));
    DWORD written = 0;
    BOOL wrote = WriteFile(file, kContent, sizeof kContent - 1, &written, nullptr);
    CloseHandle(file);
    if (!wrote || written != sizeof kContent - 1) throw std::runtime_error("WriteFile failed");
  }
}

void buildTree(const std::wstring& root) {
  makeFolder(root);
  for (int top = 0; top < kTopFolders; ++top) {
    std::wstring folder = root + L"\\t" + std::to_wstring(top);
    fillFolder(folder);
    for (int sub = 0; sub < kSubfolders; ++sub) fillFolder(folder + L"\\s" + std::to_wstring(sub));
  }
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Milliseconds that `remove` takes on a new tree; throws when it leaves the tree.
double timedDelete(const std::wstring& root, const std::function<void()>& remove) {
  buildTree(root);
  auto start = std::chrono::steady_clock::now();
  remove();
  std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  if (exists(root)) throw std::runtime_error("the tree was not removed");
  return took.count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  std::wstring root = argc > 2 ? std::filesystem::path(argv[2]).wstring() : L"C:\\bench_recursive_delete";
  if (runs < 1) {
    std::fprintf(stderr, "usage: recursive_delete_wine [runs] [folder]\n");
    return 2;
  }
  try {
    if (exists(root)) std::filesystem::remove_all(root);
    std::printf("tree: %d folders, %d files\n", kTopFolders * (1 + kSubfolders),
                kTopFolders * (1 + kSubfolders) * kFilesPerFolder);
    std::vector<double> ours;
    std::vector<double> baseline;
    for (int run = 1; run <= runs; ++run) {
      ours.push_back(timedDelete(root, [&] { RecursiveDeleteDirectory(root, L"C:\\windows\\temp"); }));
      baseline.push_back(timedDelete(root, [&] { std::filesystem::remove_all(root); }));
      std::printf("run %d: RecursiveDeleteDirectory %.1f ms, std::filesystem::remove_all %.1f ms\n", run,
                  ours.back(), baseline.back());
      std::fflush(stdout);
    }
    std::string name = std::string("recursive delete vs remove_all, Wine ") + (sizeof(void*) == 8 ? "x64" : "x86") +
                       " (median of " + std::to_string(runs) + ")";
    printResultLine(name.c_str(), median(ours), median(baseline), "ms", kGoal);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "recursive_delete_wine: %s\n", error.what());
    return 1;
  }
  return 0;
}
