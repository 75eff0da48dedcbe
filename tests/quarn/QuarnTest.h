// Shared pieces of the tunnel-client tests: sinks that record what the
// logging core hands them.
#pragma once

#include "logging/ILogger.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

struct LoggedLine {
  uint32_t severity;
  std::string text;
  std::string name;
  uint32_t id;
  int level;
};

// Records every line; safe to call from several threads.
class CapturingLogger : public ILogger {
 public:
  // `deleted` (optional) is set when the core deletes the sink.
  explicit CapturingLogger(bool* deleted = nullptr) : deleted_(deleted) {}
  ~CapturingLogger() override {
    if (deleted_) *deleted_ = true;
  }

  int log(uint32_t severity, const char* text, const char* messageName, uint32_t messageId, int level) override {
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.push_back({severity, text ? text : "<null>", messageName ? messageName : "<null>", messageId, level});
    return 0;
  }

  std::vector<LoggedLine> lines() {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const LoggedLine& line : lines()) out.push_back(line.text);
    return out;
  }

 private:
  bool* deleted_;
  std::mutex mutex_;
  std::vector<LoggedLine> lines_;
};
