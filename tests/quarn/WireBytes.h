// Byte vectors for the IPC tests: hex literals typed from the protocol's
// sample messages, and the log lines the IPC code writes.
#pragma once

#include "QuarnTest.h"

#include "logging/LoggerScope.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// In a namespace of their own: other test headers of the same binary may use
// the same short names.
namespace wirebytes {

using Bytes = std::vector<uint8_t>;

// "4F 54 56 58" -> {0x4F, 0x54, 0x56, 0x58}; spaces are ignored.
inline Bytes hex(const std::string& text) {
  Bytes out;
  std::string digits;
  for (char c : text) {
    if (c != ' ') digits += c;
  }
  for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

inline Bytes zeros(size_t count) { return Bytes(count, 0); }

inline Bytes operator+(Bytes left, const Bytes& right) {
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

inline std::string hexText(const Bytes& bytes) {
  std::string out;
  char digits[4];
  for (uint8_t byte : bytes) {
    std::snprintf(digits, sizeof digits, out.empty() ? "%02X" : " %02X", byte);
    out += digits;
  }
  return out;
}

// The bytes of a message as its header sizes it.
inline Bytes messageBytes(const uint8_t* message, size_t size) { return Bytes(message, message + size); }

// Parts of logged lines: "Function: <f>\n" and, for failures,
// "Invoked Function: <g>\nReturn Code: <n> (0x<N>)".
inline std::string functionPart(const std::string& function) { return "Function: " + function + "\n"; }
inline std::string invokedPart(const std::string& invoked, int code) {
  char text[64];
  std::snprintf(text, sizeof text, "\nReturn Code: %d (0x%.8X)\n", code, static_cast<unsigned>(code));
  return "Invoked Function: " + invoked + text;
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
inline bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A test whose log lines are captured whole, as inside an action.
class IpcLoggedTest : public testing::Test {
 protected:
  void SetUp() override { scope_ = std::make_unique<CLoggerScope>(&scopeResult_, sink_); }
  void TearDown() override { scope_.reset(); }
  std::vector<std::string> lines() { return sink_->texts(); }

  CapturingLogger* sink_ = new CapturingLogger;
  int scopeResult_ = -1;
  std::unique_ptr<CLoggerScope> scope_;
};

}  // namespace wirebytes
