// The source file and line of a log call. The build maps the repository root
// away (-ffile-prefix-map), so __FILE__ is the path relative to it; log lines
// show that path with backslashes on every build.
#pragma once

#include <array>
#include <cstddef>

template <size_t N>
constexpr std::array<char, N> windowsSourcePath(const char (&path)[N]) {
  std::array<char, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = path[i] == '/' ? '\\' : path[i];
  return out;
}

// Expands to the two arguments `file, line` of logDebugMessage and logDebugReturnCode.
#define SOURCE_LOCATION                                                     \
  [] {                                                                      \
    static constexpr auto kSourcePath = windowsSourcePath(__FILE__);        \
    return kSourcePath.data();                                              \
  }(),                                                                      \
      __LINE__
