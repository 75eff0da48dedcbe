// Test-only: the two ways a step of an action can fail by exception, for
// testctl::onCall to put at the step: an allocation that fails right there,
// or the step throwing. `what` is what the exception's what() gives.
#pragma once

#include "AllocationFailure.h"

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

struct StepFailure {
  const char* label;
  std::function<void()> atStep;
  std::string what;
};

inline const std::vector<StepFailure>& stepFailures() {
  static const std::vector<StepFailure> failures = {
      {"allocation fails", [] { failNthAllocation(1); }, std::bad_alloc().what()},
      {"step throws", [] { throw std::runtime_error("step threw"); }, "step threw"},
  };
  return failures;
}
