#include "Conformance.h"

#include "testctl.h"

namespace conformance {

const wchar_t* const kRunningService = L"RpcSs";

MSIHANDLE openSession() {
  testctl::seedService({kRunningService, SERVICE_AUTO_START, true});
  return testctl::openSession();
}

void closeSession(MSIHANDLE session) { MsiCloseHandle(session); }

void makeService(const std::wstring& name, DWORD startType) { testctl::seedService({name, startType}); }

void removeService(const std::wstring&) {}

void seedFile(const std::wstring& path, const std::string& bytes) { testctl::writeFile(path, bytes); }
void seedFolder(const std::wstring& path) { testctl::makeDirectory(path); }

}  // namespace conformance
