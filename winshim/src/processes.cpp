// The process table: ids with their image paths, opened for queries.
#include "shim.h"

#include "testctl.h"

#include <psapi.h>

#include <algorithm>
#include <cwchar>
#include <map>
#include <vector>

namespace {

struct OpenProcessEntry {
  DWORD pid;
  DWORD access;
};

struct Processes {
  std::vector<testctl::ProcessSeed> table;  // in enumeration order
  std::map<HANDLE, OpenProcessEntry> open;
};

Processes processes;

const testctl::ProcessSeed* findProcess(DWORD pid) {
  for (const auto& p : processes.table) {
    if (p.pid == pid) return &p;
  }
  return nullptr;
}

template <typename T>
T failWith(DWORD error, T result) {
  SetLastError(error);
  return result;
}

// Every machine has the idle process and System, neither of which opens for
// a query, and the process that runs the code.
void seedSystemProcesses() {
  processes.table.push_back({0, L"", ERROR_INVALID_PARAMETER, 0});
  processes.table.push_back({4, L"System", ERROR_ACCESS_DENIED, 0});
  processes.table.push_back({GetCurrentProcessId(), L"C:\\Windows\\System32\\msiexec.exe", 0, 0});
}

}  // namespace

extern "C" BOOL WINAPI K32EnumProcesses(DWORD* processIds, DWORD bytes, DWORD* bytesReturned) {
  if (auto error = shim::fault("K32EnumProcesses")) return failWith<BOOL>(*error, FALSE);
  // What Windows does without the list or the count is not documented.
  if (!bytesReturned) shim::unmodelled("K32EnumProcesses", "lpcbNeeded", 0);
  if (!processIds && bytes) shim::unmodelled("K32EnumProcesses", "lpidProcess", 0);
  // As documented: a full buffer is no error; the caller sees only that the
  // count equals the buffer size.
  size_t count = std::min<size_t>(processes.table.size(), bytes / sizeof(DWORD));
  for (size_t i = 0; i < count; ++i) processIds[i] = processes.table[i].pid;
  *bytesReturned = static_cast<DWORD>(count * sizeof(DWORD));
  return TRUE;
}

// The specific process rights, the standard rights and SYNCHRONIZE; the
// generic rights are not mapped here. No process inherits a handle.
extern "C" HANDLE WINAPI OpenProcess(DWORD desiredAccess, BOOL, DWORD processId) {
  if (auto error = shim::fault("OpenProcess")) return failWith<HANDLE>(*error, nullptr);
  shim::requireOnly("OpenProcess", "dwDesiredAccess", desiredAccess,
                    0x3FFF | shim::kStandardRights | SYNCHRONIZE);
  const testctl::ProcessSeed* process = findProcess(processId);
  if (!process) return failWith<HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
  if (process->openError) return failWith<HANDLE>(process->openError, nullptr);
  HANDLE h = shim::newHandle([](HANDLE closed) { processes.open.erase(closed); });
  processes.open[h] = OpenProcessEntry{processId, desiredAccess};
  return h;
}

extern "C" BOOL WINAPI QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR exeName, PDWORD size) {
  if (auto error = shim::fault("QueryFullProcessImageNameW")) return failWith<BOOL>(*error, FALSE);
  auto it = processes.open.find(process);
  if (it == processes.open.end()) return failWith<BOOL>(ERROR_INVALID_HANDLE, FALSE);
  if (!(it->second.access & (PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION))) {
    return failWith<BOOL>(ERROR_ACCESS_DENIED, FALSE);
  }
  // Only the Win32 path form is modelled, not PROCESS_NAME_NATIVE.
  shim::requireOnly("QueryFullProcessImageNameW", "dwFlags", flags, 0);
  // What Windows does without the buffer or its size is not documented.
  if (!exeName) shim::unmodelled("QueryFullProcessImageNameW", "lpExeName", 0);
  if (!size) shim::unmodelled("QueryFullProcessImageNameW", "lpdwSize", 0);
  const testctl::ProcessSeed* seed = findProcess(it->second.pid);
  if (!seed) return failWith<BOOL>(ERROR_INVALID_HANDLE, FALSE);
  if (seed->queryError) return failWith<BOOL>(seed->queryError, FALSE);
  // The size is in and out: room for the path and its NUL in, the path's length out.
  if (seed->imagePath.size() + 1 > *size) return failWith<BOOL>(ERROR_INSUFFICIENT_BUFFER, FALSE);
  std::wmemcpy(exeName, seed->imagePath.c_str(), seed->imagePath.size() + 1);
  *size = static_cast<DWORD>(seed->imagePath.size());
  return TRUE;
}

namespace shim {
std::optional<DWORD> processHandleAccess(HANDLE handle) {
  auto it = processes.open.find(handle);
  if (it == processes.open.end()) return std::nullopt;
  return it->second.access;
}

void resetProcesses() {
  processes = Processes();
  seedSystemProcesses();
}
}  // namespace shim

namespace testctl {

void seedProcess(const ProcessSeed& process) { processes.table.push_back(process); }

size_t openProcessHandles() { return processes.open.size(); }

}  // namespace testctl
