// The service manager over a seeded table of services.
#include "shim.h"

#include "testctl.h"

#include <cwchar>
#include <cwctype>
#include <map>
#include <memory>
#include <vector>

struct SC_HANDLE__ {
  bool manager;
  std::wstring service;  // key into the table, for service handles
  DWORD access;
};

namespace {

struct Service {
  std::wstring name;
  DWORD startType;
  bool running;
  DWORD startError;
};

struct Manager {
  std::map<std::wstring, Service> services;  // keyed by upper-case name
  std::map<SC_HANDLE, std::unique_ptr<SC_HANDLE__>> open;
  std::vector<std::string> calls;
};

Manager scm;

std::wstring key(const std::wstring& name) {
  std::wstring k;
  for (wchar_t c : name) k += static_cast<wchar_t>(std::towupper(c));
  return k;
}

SC_HANDLE add(bool manager, const std::wstring& service, DWORD access) {
  auto h = std::make_unique<SC_HANDLE__>(SC_HANDLE__{manager, service, access});
  SC_HANDLE raw = h.get();
  scm.open[raw] = std::move(h);
  return raw;
}

SC_HANDLE__* find(SC_HANDLE h, bool manager) {
  auto it = scm.open.find(h);
  return (it == scm.open.end() || it->second->manager != manager) ? nullptr : it->second.get();
}

template <typename T>
T failWith(DWORD error, T result) {
  SetLastError(error);
  return result;
}

void record(const std::string& call) { scm.calls.push_back(call); }

// The service rights that a service handle gets for `desired`, generic rights
// mapped as the service manager maps them.
DWORD serviceAccess(DWORD desired) {
  shim::requireOnly("OpenServiceW", "dwDesiredAccess", desired, 0x1FF | shim::kStandardRights | shim::kGenericRights);
  DWORD access = desired & ~shim::kGenericRights;
  if (desired & GENERIC_READ) {
    access |= READ_CONTROL | SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE |
              SERVICE_ENUMERATE_DEPENDENTS;
  }
  if (desired & GENERIC_WRITE) access |= READ_CONTROL | SERVICE_CHANGE_CONFIG;
  if (desired & GENERIC_EXECUTE) {
    access |= READ_CONTROL | SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE | SERVICE_USER_DEFINED_CONTROL;
  }
  if (desired & GENERIC_ALL) access |= SERVICE_ALL_ACCESS;
  return access;
}

}  // namespace

// Only the local manager is modelled; the caller is an administrator, so every
// right it asks for is granted.
extern "C" SC_HANDLE WINAPI OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD desiredAccess) {
  record("OpenSCManagerW");
  if (auto error = shim::fault("OpenSCManagerW")) return failWith<SC_HANDLE>(*error, nullptr);
  if (machineName && *machineName) {
    shim::unmodelled("OpenSCManagerW", "lpMachineName", reinterpret_cast<uintptr_t>(machineName));
  }
  shim::requireOnly("OpenSCManagerW", "dwDesiredAccess", desiredAccess, 0x3F | shim::kStandardRights | shim::kGenericRights);
  // The failed-services database exists in name only; any other name is none.
  if (databaseName && std::wcscmp(databaseName, SERVICES_ACTIVE_DATABASEW) != 0) {
    bool failed = std::wcscmp(databaseName, SERVICES_FAILED_DATABASEW) == 0;
    return failWith<SC_HANDLE>(failed ? ERROR_DATABASE_DOES_NOT_EXIST : ERROR_INVALID_NAME, nullptr);
  }
  return add(true, L"", desiredAccess);
}

extern "C" SC_HANDLE WINAPI OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess) {
  record("OpenServiceW " + shim::utf8(serviceName ? serviceName : L""));
  if (auto error = shim::fault("OpenServiceW")) return failWith<SC_HANDLE>(*error, nullptr);
  if (!find(manager, true)) return failWith<SC_HANDLE>(ERROR_INVALID_HANDLE, nullptr);
  if (!serviceName) return failWith<SC_HANDLE>(ERROR_INVALID_ADDRESS, nullptr);
  if (!*serviceName) return failWith<SC_HANDLE>(ERROR_INVALID_NAME, nullptr);
  if (!scm.services.count(key(serviceName))) return failWith<SC_HANDLE>(ERROR_SERVICE_DOES_NOT_EXIST, nullptr);
  return add(false, key(serviceName), serviceAccess(desiredAccess));
}

// The seeded services take no start arguments.
extern "C" BOOL WINAPI StartServiceW(SC_HANDLE service, DWORD argCount, LPCWSTR*) {
  SC_HANDLE__* h = find(service, false);
  record("StartServiceW " + (h ? shim::utf8(scm.services[h->service].name) : std::string("?")));
  if (auto error = shim::fault("StartServiceW")) return failWith<BOOL>(*error, FALSE);
  shim::requireOnly("StartServiceW", "dwNumServiceArgs", argCount, 0);
  if (!h) return failWith<BOOL>(ERROR_INVALID_HANDLE, FALSE);
  if (!(h->access & SERVICE_START)) return failWith<BOOL>(ERROR_ACCESS_DENIED, FALSE);
  Service& s = scm.services[h->service];
  if (s.running) return failWith<BOOL>(ERROR_SERVICE_ALREADY_RUNNING, FALSE);
  if (s.startType == SERVICE_DISABLED) return failWith<BOOL>(ERROR_SERVICE_DISABLED, FALSE);
  if (s.startError) return failWith<BOOL>(s.startError, FALSE);
  s.running = true;
  return TRUE;
}

extern "C" BOOL WINAPI ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
  SC_HANDLE__* h = find(service, false);
  record("ControlService " + (h ? shim::utf8(scm.services[h->service].name) : std::string("?")) + " " +
         std::to_string(control));
  if (auto error = shim::fault("ControlService")) return failWith<BOOL>(*error, FALSE);
  if (!h) return failWith<BOOL>(ERROR_INVALID_HANDLE, FALSE);
  // Stop is modelled; the other documented controls end the test, and codes
  // no service receives this way (SERVICE_CONTROL_SHUTDOWN among them) are refused.
  bool documented = (control >= SERVICE_CONTROL_PAUSE && control <= SERVICE_CONTROL_INTERROGATE) ||
                    (control >= SERVICE_CONTROL_PARAMCHANGE && control <= SERVICE_CONTROL_NETBINDDISABLE) ||
                    (control >= 128 && control <= 255);
  if (documented) shim::unmodelled("ControlService", "dwControl", control);
  if (control != SERVICE_CONTROL_STOP) return failWith<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  if (!status) return failWith<BOOL>(ERROR_INVALID_ADDRESS, FALSE);
  if (!(h->access & SERVICE_STOP)) return failWith<BOOL>(ERROR_ACCESS_DENIED, FALSE);
  Service& s = scm.services[h->service];
  if (!s.running) return failWith<BOOL>(ERROR_SERVICE_NOT_ACTIVE, FALSE);
  s.running = false;
  *status = SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOP_PENDING, 0, 0, 0, 0, 0};
  return TRUE;
}

extern "C" BOOL WINAPI CloseServiceHandle(SC_HANDLE handle) {
  auto it = scm.open.find(handle);
  record("CloseServiceHandle " +
         (it == scm.open.end() ? std::string("?")
          : it->second->manager ? std::string("manager")
                                : shim::utf8(scm.services[it->second->service].name)));
  if (it == scm.open.end()) return failWith<BOOL>(ERROR_INVALID_HANDLE, FALSE);
  scm.open.erase(it);
  shim::clobberLastError();
  return TRUE;
}

namespace shim {
void resetServices() { scm = Manager(); }
}  // namespace shim

namespace testctl {

void seedService(const ServiceSeed& s) {
  scm.services[key(s.name)] = Service{s.name, s.startType, s.running, s.startError};
}

bool serviceExists(const std::wstring& name) { return scm.services.count(key(name)) != 0; }

bool serviceRunning(const std::wstring& name) {
  auto it = scm.services.find(key(name));
  return it != scm.services.end() && it->second.running;
}

const std::vector<std::string>& serviceCalls() { return scm.calls; }

size_t openServiceHandles() { return scm.open.size(); }

}  // namespace testctl
