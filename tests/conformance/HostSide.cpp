#include "Conformance.h"

#include "testctl.h"

namespace conformance {

MSIHANDLE openSession() { return testctl::openSession(); }

void closeSession(MSIHANDLE session) { MsiCloseHandle(session); }

void makeService(const std::wstring& name, DWORD startType) { testctl::seedService({name, startType}); }

void removeService(const std::wstring&) {}

}  // namespace conformance
