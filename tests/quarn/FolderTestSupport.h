// Shared pieces of the folder-action tests: the log lines of one session and
// the checks of what a test leaves on the simulated machine.
#pragma once

#include "logging/LoggerScope.h"
#include "testctl.h"
#include "vpn/Installer/Win32/QuarnCustomAction/MsiLogger.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace foldertest {

// NT statuses the tests arm the NT file calls to fail with.
inline constexpr DWORD kStatusAccessDenied = 0xC0000022;
inline constexpr DWORD kStatusSharingViolation = 0xC0000043;
inline constexpr DWORD kStatusNoMoreFiles = 0x80000006;

// The delete action's line for the system's temporary folder of the tests.
inline const std::string kUsingWindowsTemp = "Using \"C:\\Windows\\TEMP\" as temporary directory";
// The delete action's line for a tree it could not empty.
inline const std::string kIncomplete = "Recursive delete was unable to remove all files and directories";

// The reboot renames pending on the machine, as (from, to); to is empty
// for a deletion.
using Renames = std::vector<std::pair<std::wstring, std::wstring>>;
inline Renames pendingRenames() {
  Renames out;
  for (const auto& rename : testctl::pendingRenames()) out.emplace_back(rename.from, rename.to);
  return out;
}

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

// The installer log shows no level; this sink keeps each line's level on
// the way to the session's log.
class LevelKeepingLogger : public ILogger {
 public:
  LevelKeepingLogger(MSIHANDLE session, std::vector<std::pair<std::string, int>>* lines)
      : installerLog_(session), lines_(lines) {}
  int log(uint32_t severity, const char* text, const char* messageName, uint32_t messageId, int level) override {
    lines_->push_back({text ? textOf(text) : std::string(), level});
    return installerLog_.log(severity, text, messageName, messageId, level);
  }

 private:
  CMsiLogger installerLog_;
  std::vector<std::pair<std::string, int>>* lines_;
};

// The level each of the folder actions' lines is written at.
inline int levelOf(const std::string& text) {
  const std::pair<const char*, int> kinds[] = {
      {"Start ", 'I'}, {"End ", 'I'}, {"Performing recursive delete", 'I'}, {"Using \"", 'I'},
      {"Unable to determine temporary directory", 'I'}, {"Failed to retrieve temporary directory", 'E'},
      {"Recursive delete was unable", 'E'}, {"Directory \"", 'E'}, {"Failed to mark file", 'W'},
      {"Refusing unsafe path", 'E'}, {"Failed to create \"", 'E'}, {"Failed to set ACL on", 'E'},
      {"Failed to remove \"", 'E'}, {"Failed to query \"", 'E'}, {"Invalid directory", 'E'},
      {"Unable to walk", 'E'}, {"Invoked Function: GetFileAttributes\n", 'E'}, {"Invoked Function: FindFirstFile\n", 'I'},
      {"Invoked Function: FindNextFile\n", 'E'}, {"Invoked Function: ::MoveFileEx\n", 'E'},
      {"Invoked Function: CreateEnvironmentBlock\n", 'W'}, {"Invoked Function: DestroyEnvironmentBlock\n", 'W'},
      {"Invoked Function: GetInstallerProperty\n", 'E'}};
  for (const auto& [start, level] : kinds)
    if (text.rfind(start, 0) == 0) return level;
  return 0;
}

// Runs the action with its lines' levels kept, and checks each known line's level.
inline UINT runCheckingLevels(UINT (*action)(MSIHANDLE), MSIHANDLE session) {
  std::vector<std::pair<std::string, int>> lines;
  UINT result;
  {
    int scopeResult = 0;
    CLoggerScope scope(&scopeResult, new LevelKeepingLogger(session, &lines));
    result = action(session);
  }
  for (const auto& [text, level] : lines) {
    int expected = levelOf(text);
    if (expected) {
      EXPECT_EQ(static_cast<char>(level), static_cast<char>(expected)) << text;
    }
  }
  return result;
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
