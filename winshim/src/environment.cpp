// Environment blocks: the system's variables, apart from the process's own.
#include "shim.h"

#include "testctl.h"

#include <userenv.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace {

struct Environment {
  std::vector<std::wstring> system = {
      L"ALLUSERSPROFILE=C:\\ProgramData", L"ComSpec=C:\\Windows\\system32\\cmd.exe",
      L"Path=C:\\Windows\\system32;C:\\Windows", L"SystemRoot=C:\\Windows", L"TEMP=C:\\Windows\\TEMP",
      L"TMP=C:\\Windows\\TEMP", L"USERNAME=SYSTEM", L"windir=C:\\Windows"};
  std::vector<std::wstring> process;
  std::set<void*> blocks;
};

// Never destroyed: what a test left behind stays reachable until the process ends.
Environment& environment() {
  static Environment* value = new Environment;
  return *value;
}

std::wstring nameOf(const std::wstring& entry) { return entry.substr(0, entry.find(L'=', 1)); }

}  // namespace

extern "C" BOOL WINAPI CreateEnvironmentBlock(LPVOID* block, HANDLE token, BOOL inherit) {
  if (auto error = shim::fault("CreateEnvironmentBlock")) {
    SetLastError(*error);
    return FALSE;
  }
  // User profiles are not simulated: only the system's block exists.
  if (token) shim::unmodelled("CreateEnvironmentBlock", "hToken", reinterpret_cast<uintptr_t>(token));
  if (!block) shim::unmodelled("CreateEnvironmentBlock", "lpEnvironment", 0);
  std::vector<std::wstring> entries;
  std::set<std::wstring> names;
  if (inherit) {
    for (const auto& entry : environment().process) {
      entries.push_back(entry);
      names.insert(nameOf(entry));
    }
  }
  for (const auto& entry : environment().system)
    if (!names.count(nameOf(entry))) entries.push_back(entry);
  size_t total = 1;
  for (const auto& entry : entries) total += entry.size() + 1;
  auto* text = static_cast<wchar_t*>(std::calloc(total + 1, sizeof(wchar_t)));
  wchar_t* at = text;
  for (const auto& entry : entries) {
    std::wmemcpy(at, entry.c_str(), entry.size() + 1);
    at += entry.size() + 1;
  }
  environment().blocks.insert(text);
  *block = text;
  return TRUE;
}

extern "C" BOOL WINAPI DestroyEnvironmentBlock(LPVOID block) {
  if (auto error = shim::fault("DestroyEnvironmentBlock")) {
    SetLastError(*error);
    return FALSE;
  }
  if (!environment().blocks.erase(block)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::free(block);
  return TRUE;
}

namespace shim {

void resetEnvironment() {
  // A block a test left behind (a destroy armed to fail) goes with the machine.
  for (void* block : environment().blocks) std::free(block);
  environment() = Environment();
}

}  // namespace shim

namespace testctl {

void setSystemEnvironment(const std::vector<std::wstring>& entries) { environment().system = entries; }
void setProcessEnvironment(const std::vector<std::wstring>& entries) { environment().process = entries; }
size_t liveEnvironmentBlocks() { return environment().blocks.size(); }

}  // namespace testctl
