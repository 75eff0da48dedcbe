// Records the lines logged while it lives, read back as one short text per
// line: "<level> <function> <invoked function> <code>" for a failed call,
// "<level> <function> -" for a plain message.
#pragma once

#include "logging/LoggerScope.h"

#include "QuarnTest.h"

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

class LogCapture {
 public:
  LogCapture() : sink_(new CapturingLogger), scope_(&result_, sink_) {}

  std::vector<std::string> calls() {
    static const std::regex kReturnCode(
        "Function: ([^\n]*)\nFile: [^\n]*\nLine: [0-9]+\nInvoked Function: ([^\n]*)\nReturn Code: (-?[0-9]+) [^\n]*\n"
        "Description: [^\n]*\n[\\s\\S]*");
    static const std::regex kMessage("Function: ([^\n]*)\nFile: [^\n]*\nLine: [0-9]+\n[\\s\\S]*");
    std::vector<std::string> out;
    for (const LoggedLine& line : sink_->lines()) {
      std::smatch m;
      std::string level(1, static_cast<char>(line.level));
      if (std::regex_match(line.text, m, kReturnCode))
        out.push_back(level + " " + m[1].str() + " " + m[2].str() + " " + codeText(std::stoll(m[3].str())));
      else if (std::regex_match(line.text, m, kMessage))
        out.push_back(level + " " + m[1].str() + " -");
      else
        out.push_back(level + " ? " + line.text);
    }
    return out;
  }

  std::vector<std::string> texts() { return sink_->texts(); }

  // Product codes read better in hex, Windows errors in decimal.
  static std::string codeText(long long code) {
    uint32_t value = static_cast<uint32_t>(code);
    if ((value & 0xFE000000u) != 0xFE000000u) return std::to_string(value);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", value);
    return buffer;
  }

 private:
  CapturingLogger* sink_;
  int result_ = -1;
  CLoggerScope scope_;
};
