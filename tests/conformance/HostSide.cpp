#include "Conformance.h"

#include "testctl.h"

namespace conformance {

MSIHANDLE openSession() { return testctl::openSession(); }

void closeSession(MSIHANDLE session) { MsiCloseHandle(session); }

void makeService(const std::wstring& name, DWORD startType) { testctl::seedService({name, startType}); }

void removeService(const std::wstring&) {}

const char* privateNamespacesUnavailable() { return nullptr; }

RunningProcess runningProcess() {
  RunningProcess process{4242, L"C:\\Program Files\\Conformance\\conformance.exe"};
  testctl::seedProcess({process.pid, process.imagePath});
  return process;
}

// Every host test starts on a reset machine: nothing is left to remove.
void removeSoftwareKey(const std::wstring&) {}

}  // namespace conformance
