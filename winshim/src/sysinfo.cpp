// System information: the machine, the WOW64 folder, the OS version, and the
// kernel32 exports that code looks up at run time.
#include "shim.h"

#include "testctl.h"

#include <cstring>
#include <mutex>
#include <set>
#include <tuple>

namespace {

struct Machine {
  USHORT processMachine = IMAGE_FILE_MACHINE_I386;  // the x86 library in WOW64
  USHORT nativeMachine = IMAGE_FILE_MACHINE_AMD64;
  DWORD wow64DirectoryError = 0;                    // 0: the folder exists
  DWORD major = 10, minor = 0, build = 19045, servicePackMajor = 0;
  std::set<std::string> missingExports;
};

std::mutex guard;
Machine machine;

char currentProcess;

const wchar_t kWow64Directory[] = L"C:\\Windows\\SysWOW64";

BOOL WINAPI IsWow64Process2(HANDLE process, USHORT* processMachine, USHORT* nativeMachine) {
  if (auto error = shim::fault("IsWow64Process2")) {
    SetLastError(*error);
    return FALSE;
  }
  // The process machine is no optional output; what Windows does without it is not documented.
  if (!processMachine) shim::unmodelled("IsWow64Process2", "pProcessMachine", 0);
  if (process != &currentProcess) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> hold(guard);
  // Not a WOW64 process: the documented value is IMAGE_FILE_MACHINE_UNKNOWN.
  *processMachine = machine.processMachine == machine.nativeMachine ? IMAGE_FILE_MACHINE_UNKNOWN
                                                                     : machine.processMachine;
  if (nativeMachine) *nativeMachine = machine.nativeMachine;
  return TRUE;
}

UINT WINAPI GetSystemWow64DirectoryW(LPWSTR buffer, UINT size) {
  std::optional<DWORD> error = shim::fault("GetSystemWow64DirectoryW");
  if (!error) {
    std::lock_guard<std::mutex> hold(guard);
    if (machine.wow64DirectoryError) error = machine.wow64DirectoryError;
    // A 32-bit system has no WOW64 folder.
    if (machine.nativeMachine == IMAGE_FILE_MACHINE_I386) error = ERROR_CALL_NOT_IMPLEMENTED;
  }
  if (error) {
    SetLastError(*error);
    return 0;
  }
  UINT length = static_cast<UINT>(std::wcslen(kWow64Directory));
  if (!buffer || size <= length) return length + 1;
  std::wmemcpy(buffer, kWow64Directory, length + 1);
  return length;
}

unsigned conditionShift(DWORD type) {
  unsigned bit = 0;
  while (type > 1) {
    type >>= 1;
    ++bit;
  }
  return bit * 3;
}

BYTE conditionOf(ULONGLONG mask, DWORD type) { return static_cast<BYTE>((mask >> conditionShift(type)) & 7); }

bool holds(BYTE condition, int comparison) {
  switch (condition) {
    case VER_EQUAL: return comparison == 0;
    case VER_GREATER: return comparison > 0;
    case VER_GREATER_EQUAL: return comparison >= 0;
    case VER_LESS: return comparison < 0;
    case VER_LESS_EQUAL: return comparison <= 0;
  }
  return false;
}

}  // namespace

extern "C" HANDLE WINAPI GetCurrentProcess(void) { return &currentProcess; }

// VER_AND and VER_OR, which only the suite mask takes, are not modelled.
extern "C" ULONGLONG WINAPI VerSetConditionMask(ULONGLONG conditionMask, DWORD typeMask, BYTE condition) {
  shim::requireOnly("VerSetConditionMask", "dwTypeBitMask", typeMask, 0xFF);
  if (condition < VER_EQUAL || condition > VER_LESS_EQUAL) shim::unmodelled("VerSetConditionMask", "Condition", condition);
  for (DWORD type = 1; type <= VER_PRODUCT_TYPE; type <<= 1) {
    if (!(typeMask & type)) continue;
    conditionMask &= ~(ULONGLONG{7} << conditionShift(type));
    conditionMask |= ULONGLONG{static_cast<BYTE>(condition & 7)} << conditionShift(type);
  }
  return conditionMask;
}

// Major, minor and service-pack major are compared as one version, the most
// significant first, with the condition given for the most significant part.
extern "C" BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW versionInfo, DWORD typeMask, ULONGLONG conditionMask) {
  if (auto error = shim::fault("VerifyVersionInfoW")) {
    SetLastError(*error);
    return FALSE;
  }
  if (!versionInfo || typeMask == 0 || conditionMask == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The machine has a version and a service pack, not a build, platform,
  // suite or product type to compare.
  shim::requireOnly("VerifyVersionInfoW", "dwTypeMask", typeMask,
                    VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR);
  std::lock_guard<std::mutex> hold(guard);
  const std::tuple<DWORD, DWORD, DWORD> parts[] = {
      {VER_MAJORVERSION, machine.major, versionInfo->dwMajorVersion},
      {VER_MINORVERSION, machine.minor, versionInfo->dwMinorVersion},
      {VER_SERVICEPACKMAJOR, machine.servicePackMajor, versionInfo->wServicePackMajor}};
  BYTE condition = 0;
  int comparison = 0;
  for (const auto& [type, actual, wanted] : parts) {
    if (!(typeMask & type)) continue;
    if (!condition) condition = conditionOf(conditionMask, type);
    if (comparison == 0 && actual != wanted) comparison = actual > wanted ? 1 : -1;
  }
  if (holds(condition, comparison)) return TRUE;
  SetLastError(ERROR_OLD_WIN_VERSION);
  return FALSE;
}

extern "C" BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW versionInfo) {
  if (auto error = shim::fault("GetVersionExW")) {
    SetLastError(*error);
    return FALSE;
  }
  // Windows reads the size through the pointer without a check of its own.
  if (!versionInfo) shim::unmodelled("GetVersionExW", "lpVersionInformation", 0);
  if (versionInfo->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) &&
      versionInfo->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::lock_guard<std::mutex> hold(guard);
  versionInfo->dwMajorVersion = machine.major;
  versionInfo->dwMinorVersion = machine.minor;
  versionInfo->dwBuildNumber = machine.build;
  versionInfo->dwPlatformId = VER_PLATFORM_WIN32_NT;
  versionInfo->szCSDVersion[0] = L'\0';
  if (versionInfo->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW)) {
    auto* extended = reinterpret_cast<LPOSVERSIONINFOEXW>(versionInfo);
    extended->wServicePackMajor = static_cast<WORD>(machine.servicePackMajor);
    extended->wServicePackMinor = 0;
  }
  return TRUE;
}

namespace shim {

void resetSysInfo() {
  std::lock_guard<std::mutex> hold(guard);
  machine = Machine();
}

bool is64BitSystem() {
  std::lock_guard<std::mutex> hold(guard);
  return machine.nativeMachine != IMAGE_FILE_MACHINE_I386;
}

bool isWow64Process() {
  std::lock_guard<std::mutex> hold(guard);
  return machine.nativeMachine != IMAGE_FILE_MACHINE_I386 && machine.processMachine == IMAGE_FILE_MACHINE_I386;
}

FARPROC kernel32Export(const char* name) {
  std::lock_guard<std::mutex> hold(guard);
  if (machine.missingExports.count(name)) return nullptr;
  if (std::strcmp(name, "IsWow64Process2") == 0) return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&IsWow64Process2));
  if (std::strcmp(name, "GetSystemWow64DirectoryW") == 0) return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&GetSystemWow64DirectoryW));
  return nullptr;
}

}  // namespace shim

namespace testctl {

void setMachines(USHORT processMachine, USHORT nativeMachine) {
  std::lock_guard<std::mutex> hold(guard);
  machine.processMachine = processMachine;
  machine.nativeMachine = nativeMachine;
}

void setWow64DirectoryError(DWORD error) {
  std::lock_guard<std::mutex> hold(guard);
  machine.wow64DirectoryError = error;
}

void setOsVersion(DWORD major, DWORD minor, DWORD servicePackMajor) {
  std::lock_guard<std::mutex> hold(guard);
  machine.major = major;
  machine.minor = minor;
  machine.servicePackMajor = servicePackMajor;
}

void setOsBuild(DWORD build) {
  std::lock_guard<std::mutex> hold(guard);
  machine.build = build;
}

void removeKernel32Export(const std::string& name) {
  std::lock_guard<std::mutex> hold(guard);
  machine.missingExports.insert(name);
}

}  // namespace testctl
