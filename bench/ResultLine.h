// The line a benchmark prints for each comparison with its baseline, the one
// form that scripts/bench reads from every benchmark:
//   result: <name> | ours <time> <unit> | baseline <time> <unit> | ratio <ours/baseline> | goal <= <g>
// "goal none" where no goal was set; "result: <name> | not run" where a
// comparison has no figures (a benchmark filtered out or failed).
#pragma once

#include <cstdio>

inline void printResultLine(const char* name, double ours, double baseline, const char* unit, double goal) {
  std::printf("result: %s | ours %.4g %s | baseline %.4g %s | ratio %.2f | goal ", name, ours, unit, baseline, unit,
              ours / baseline);
  if (goal > 0)
    std::printf("<= %g\n", goal);
  else
    std::printf("none\n");
  std::fflush(stdout);
}

inline void printNotRun(const char* name) {
  std::printf("result: %s | not run\n", name);
  std::fflush(stdout);
}
