#include "PlannedDisruptionNotifier.h"

#include "LogMessage.h"
#include "InstalledManifests.h"

#include <windows.h>
#include <psapi.h>
#include <shlobj.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace {

struct KindRow {
  const char* text;
  const char* startEvent;
  const char* completionEvent;
};

// The event names begin with the backslash that separates them from the
// namespace alias.
const std::map<DisruptionKind, KindRow> kKinds = {
    {DisruptionKind::upgrade,
     {"upgrade", "\\186184DC-0A4D-44EE-A695-EAD2B2840DD4", "\\EE338B4A-4E57-46B8-9901-BD648B0E0C1D"}},
    {DisruptionKind::debugFlagUpdate,
     {"debug flag update", "\\15974690-0E14-45C6-BD68-997113826745", "\\F9686899-DDE4-4B11-ACD5-A61A537EFD3E"}},
    {DisruptionKind::kextFailover, {"kext failover", "", ""}},
    {DisruptionKind::kextFailoverReversal, {"kext failover reversal", "", ""}},
};

constexpr size_t kModuleCount = 5;
constexpr DWORD kFirstProcessIds = 1024;
// The documented way to see every process is to grow the array until the
// count returned is below its size; beyond this the machine is not plausible.
constexpr DWORD kMaxProcessIdBytes = 1024 * 1024;
constexpr DWORD kImagePathChars = MAX_PATH;

void logFailedCall(MSIHANDLE installHandle, const char* call, DWORD error) {
  logMessage(installHandle, "[%s] %s returned %i", "CPlannedDisruptionNotifier::notify", call,
             static_cast<int>(error));
}

// Owns one kernel handle; close() reports what CloseHandle said.
class KernelHandle {
 public:
  explicit KernelHandle(HANDLE handle) : handle_(handle) {}
  ~KernelHandle() {
    if (handle_) CloseHandle(handle_);
  }
  KernelHandle(const KernelHandle&) = delete;
  KernelHandle& operator=(const KernelHandle&) = delete;

  explicit operator bool() const { return handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  BOOL close() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return CloseHandle(handle);
  }

 private:
  HANDLE handle_;
};

}  // namespace

std::string disruptionKindText(DisruptionKind kind) {
  auto row = kKinds.find(kind);
  return row == kKinds.end() ? std::string() : row->second.text;
}

std::string disruptionEventName(DisruptionKind kind, bool start, int32_t module) {
  auto row = kKinds.find(kind);
  if (row == kKinds.end()) return {};
  const char* event = start ? row->second.startEvent : row->second.completionEvent;
  if (*event == '\0') return {};
  return CPrivateNamespaceHelper::makeModuleObjectName(module) + event;
}

size_t countMappedModules(const std::map<int32_t, std::set<int32_t>>& table) {
  size_t count = 0;
  for (const auto& [consumer, modules] : table) count += modules.size();
  return count;
}

bool getProgramFilesFolder(MSIHANDLE installHandle) {
  if (!programFilesFolder.empty()) return true;
  wchar_t buffer[MAX_PATH] = {};
  HRESULT result = SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, buffer);
  if (result < 0) {
    logMessage(installHandle, "SHGetFolderPath failed [%d]", static_cast<int>(result));
    logMessage(installHandle, "Failed to initialize program files directory");
    return false;
  }
  programFilesFolder = buffer;
  return true;
}

std::wstring makeAgentPath(const std::wstring& relativePath) { return programFilesFolder + relativePath; }

std::optional<int32_t> findAgentByImagePath(const wchar_t* imagePath) {
  for (const auto& [module, relativePath] : agentExecutablePaths) {
    std::wstring agentPath = makeAgentPath(relativePath);
    if (CompareStringOrdinal(imagePath, -1, agentPath.c_str(), static_cast<int>(agentPath.size()), TRUE) ==
        CSTR_EQUAL) {
      return module;
    }
  }
  return std::nullopt;
}

bool CPlannedDisruptionNotifier::notifyModules(bool start, const std::map<int32_t, std::set<int32_t>>& modules) {
  if (countMappedModules(modules) != kModuleCount) {
    logMessage(installHandle, "Not all consumers are mapped to dependency modules");
    return false;
  }
  std::set<int32_t> consumers;
  if (!getInstalledConsumers(consumers)) {
    logMessage(installHandle, "Failed to retrieve installed dependencies");
    return false;
  }
  consumerStateCache.clear();
  std::string phase = disruptionKindText(kind) + (start ? " start" : " completion");
  if (consumers.empty()) {
    logMessage(installHandle, "No module to be notified of %s", phase.c_str());
    return true;
  }

  int failures = 0;
  for (int32_t consumer : consumers) {
    auto mapped = modules.find(consumer);
    if (mapped == modules.end()) continue;
    for (int32_t module : mapped->second) {
      const char* name = moduleDisplayNames.at(module);
      if (!isAgentExecutablePresent(module)) {
        ++failures;
        logMessage(installHandle, "Failed to notify %s of %s (incorrect/missing executable)", name, phase.c_str());
      } else if (notify(start, module)) {
        logMessage(installHandle, "Notified %s of %s", name, phase.c_str());
      } else if (consumerStateCache.empty() && !populateConsumerStateCache()) {
        logMessage(installHandle, "Failed to populate consumer state cache");
        logMessage(installHandle, "Failed to notify %s (found not running) of %s", name, phase.c_str());
      } else if (consumerStateCache[module]) {
        ++failures;
        logMessage(installHandle, "Failed to notify %s (found running) of %s", name, phase.c_str());
      } else {
        logMessage(installHandle, "Failed to notify %s (found not running) of %s", name, phase.c_str());
      }
    }
  }
  return failures == 0;
}

bool CPlannedDisruptionNotifier::notify(bool start, int32_t module) {
  bool ok = false;
  auto helper = std::make_unique<CPrivateNamespaceHelper>(1, module, installHandle, ok);
  if (!ok) {
    namespaceSlot.reset();
    logMessage(installHandle, "CPrivateNamespaceHelper failed");
    return false;
  }
  // The event is reachable only while the namespace is open: close it first.
  KernelHandle event(OpenEventA(EVENT_ALL_ACCESS, FALSE, disruptionEventName(kind, start, module).c_str()));
  if (!event) {
    logFailedCall(installHandle, "::OpenEventA", GetLastError());
    return false;
  }
  bool result = SetEvent(event.get()) != FALSE;
  if (!result) logFailedCall(installHandle, "::SetEvent", GetLastError());
  if (!event.close()) logFailedCall(installHandle, "::CloseHandle", GetLastError());
  return result;
}

bool CPlannedDisruptionNotifier::populateConsumerStateCache() {
  if (!getProgramFilesFolder(installHandle)) return false;
  for (int32_t module = 0; module < static_cast<int32_t>(kModuleCount); ++module) consumerStateCache[module] = false;

  std::vector<DWORD> ids(kFirstProcessIds);
  DWORD bytes = 0;
  for (;;) {
    std::fill(ids.begin(), ids.end(), 0);
    DWORD size = static_cast<DWORD>(ids.size() * sizeof(DWORD));
    if (!K32EnumProcesses(ids.data(), size, &bytes)) {
      logMessage(installHandle, "EnumProcesses failed [%d]", static_cast<int>(GetLastError()));
      return false;
    }
    // A full array may have cut the list short.
    if (bytes < size || size * 2 > kMaxProcessIdBytes) break;
    ids.resize(ids.size() * 2);
  }

  wchar_t imagePath[kImagePathChars] = {};
  for (DWORD i = 0; i < bytes / sizeof(DWORD); ++i) {
    KernelHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, ids[i]));
    if (!process) continue;
    DWORD size = kImagePathChars;
    if (!QueryFullProcessImageNameW(process.get(), 0, imagePath, &size)) {
      logMessage(installHandle, "QueryFullProcessImageName failed [%d] for PID %u", static_cast<int>(GetLastError()),
                 static_cast<unsigned>(ids[i]));
    } else if (auto module = findAgentByImagePath(imagePath)) {
      consumerStateCache[*module] = true;
    }
  }
  return true;
}

bool CPlannedDisruptionNotifier::isAgentExecutablePresent(int32_t module) {
  if (!getProgramFilesFolder(installHandle)) return false;
  struct _stat status;
  return _wstat(makeAgentPath(agentExecutablePaths.at(module)).c_str(), &status) == 0;
}
