// Shared pieces of the folder-action tests: the log lines of one session and
// the checks of what a test leaves on the simulated machine.
#pragma once

#include "testctl.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace foldertest {

// The text after the function, file and line of a rendered log line.
inline std::string textOf(const std::string& line) {
  size_t at = 0;
  for (int i = 0; i < 3 && at != std::string::npos; ++i) {
    at = line.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? std::string() : line.substr(at);
}

inline std::vector<std::string> texts(MSIHANDLE session) {
  std::vector<std::string> out;
  for (const std::string& line : testctl::infoLines(session)) out.push_back(textOf(line));
  return out;
}

inline bool anyLineHas(MSIHANDLE session, const std::string& part) {
  for (const std::string& line : testctl::infoLines(session))
    if (line.find(part) != std::string::npos) return true;
  return false;
}

inline std::string functionOf(const std::string& line) {
  std::smatch m;
  return std::regex_search(line, m, std::regex("^Function: ([^\n]*)")) ? m[1].str() : std::string();
}

inline std::string utf8(const std::wstring& wide) {
  std::string out;
  for (wchar_t c : wide) out += static_cast<char>(c);  // the tests' paths are ASCII
  return out;
}

// A session whose CustomActionData is `folder`.
inline MSIHANDLE sessionFor(const std::wstring& folder) {
  MSIHANDLE session = testctl::openSession();
  testctl::setProperty(session, L"CustomActionData", folder);
  return session;
}

// Everything the code took from the machine went back.
inline void expectNothingLeaked() {
  EXPECT_EQ(testctl::liveSids(), 0u);
  EXPECT_EQ(testctl::liveAcls(), 0u);
  EXPECT_EQ(testctl::openSecurityHandles(), 0u);
  EXPECT_EQ(testctl::liveGlobalBlocks(), 0u);
  EXPECT_EQ(testctl::openSearchHandles(), 0u);
  EXPECT_EQ(testctl::liveEnvironmentBlocks(), 0u);
  EXPECT_EQ(testctl::openFileHandles(), 0u);
}

}  // namespace foldertest
