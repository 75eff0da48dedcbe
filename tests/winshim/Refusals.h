// Calls that the stand-in refuses loudly: each ends the test with
// "winshim: <message> is not modelled".
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

struct Refusal {
  const char* message;  // what the stand-in prints, as a regular expression
  std::function<void()> call;
};

inline void expectRefusals(const std::vector<Refusal>& refusals) {
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.message);
    EXPECT_DEATH(refusal.call(), std::string("winshim: ") + refusal.message + " is not modelled");
  }
}
