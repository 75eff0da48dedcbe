#include "Conformance.h"

#include "testctl.h"

namespace conformance {

MSIHANDLE openSession() { return testctl::openSession(); }

void closeSession(MSIHANDLE session) { MsiCloseHandle(session); }

void makeService(const std::wstring& name, DWORD startType) { testctl::seedService({name, startType}); }

void removeService(const std::wstring&) {}

void seedFile(const std::wstring& path, const std::string& bytes) { testctl::writeFile(path, bytes); }
void seedFolder(const std::wstring& path) { testctl::makeDirectory(path); }
// Every host test starts on a reset machine: nothing is left to remove.
void removeSoftwareKey(const std::wstring&) {}

}  // namespace conformance
