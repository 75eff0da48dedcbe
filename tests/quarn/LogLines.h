// Log lines of the waits, timers and threads in a short form that a table of
// cases can hold: "<level> <function> | <invoked function> | <code>" for a
// failed call, "<level> <function> | <text>" for a message.
#pragma once

#include "logging/LoggerScope.h"

#include "QuarnTest.h"

#include <memory>
#include <regex>
#include <string>
#include <vector>

inline std::string briefLine(const LoggedLine& line) {
  static const std::regex returnCode(
      "Function: ([^\n]*)\nFile: [^\n]*\nLine: [0-9]+\nInvoked Function: ([^\n]*)\nReturn Code: -?[0-9]+ \\((0x[0-9A-F]{8})\\)\n"
      "Description: [^\n]*\n([^]*)");
  static const std::regex message("Function: ([^\n]*)\nFile: [^\n]*\nLine: [0-9]+\n([^]*)");
  std::string level(1, static_cast<char>(line.level));
  std::smatch parts;
  if (std::regex_match(line.text, parts, returnCode)) {
    std::string brief = level + " " + parts[1].str() + " | " + parts[2].str() + " | " + parts[3].str();
    // A system description ends in "\r\n", which the regex leaves to the extra text.
    std::string extra = parts[4].str();
    extra.erase(0, extra.find_first_not_of("\r\n"));
    if (!extra.empty()) brief += " | " + extra;
    return brief;
  }
  if (std::regex_match(line.text, parts, message)) return level + " " + parts[1].str() + " | " + parts[2].str();
  return level + " ?" + line.text;
}

// A logger scope with a recording sink for the length of a test.
class LoggedTest : public testing::Test {
 protected:
  void SetUp() override { scope_ = std::make_unique<CLoggerScope>(&scopeResult_, sink_); }
  void TearDown() override { scope_.reset(); }

  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const LoggedLine& line : sink_->lines()) out.push_back(briefLine(line));
    return out;
  }
  // Lines logged since the previous call.
  std::vector<std::string> newLines() {
    std::vector<std::string> all = lines();
    std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return out;
  }

  CapturingLogger* sink_ = new CapturingLogger;
  int scopeResult_ = -1;
  std::unique_ptr<CLoggerScope> scope_;
  size_t seen_ = 0;
};
