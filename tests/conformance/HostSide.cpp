#include "Conformance.h"

#include "testctl.h"

#include <gtest/gtest.h>

#include <shlobj.h>

namespace conformance {

MSIHANDLE openSession() { return testctl::openSession(); }

void closeSession(MSIHANDLE session) { MsiCloseHandle(session); }

void makeService(const std::wstring& name, DWORD startType) { testctl::seedService({name, startType}); }

void removeService(const std::wstring&) {}

const char* privateNamespacesUnavailable() { return nullptr; }

// The reset machine runs the code in the installer's process.
RunningProcess runningProcess() { return RunningProcess{GetCurrentProcessId(), L"C:\\Windows\\System32\\msiexec.exe"}; }

void seedFile(const std::wstring& path, const std::string& bytes) { testctl::writeFile(path, bytes); }
void seedFolder(const std::wstring& path) { testctl::makeDirectory(path); }

bool runsUnderWine() { return false; }

bool makeFolderLink(const std::wstring& link, const std::wstring& target) {
  testctl::makeLink(link, target);
  return true;
}

bool makeHardLink(const std::wstring& link, const std::wstring& existing) {
  testctl::makeHardLink(link, existing);
  return true;
}

bool asStandardUser(const std::string& user, const std::function<void()>& step) {
  testctl::asUser(user, step);
  return true;
}

// Every host test starts on a reset machine: nothing is left to remove.
void removeSoftwareKey(const std::wstring&) {}

void seedNetworkAdapters() {
  testctl::SeededAdapter loopback;
  loopback.name = "{6D5F3A4E-0001-4C00-9000-000000000001}";
  loopback.friendlyName = L"Loopback Pseudo-Interface 1";
  loopback.type = IF_TYPE_SOFTWARE_LOOPBACK;
  loopback.ifIndex = 1;
  loopback.ipv6IfIndex = 1;
  loopback.luid = 0x0018000000000000ull;
  loopback.hardwareInterface = false;
  loopback.connectorPresent = false;
  loopback.unicast = {{"::1", 128}, {"127.0.0.1", 8}};
  testctl::seedAdapters({loopback});
}

MovedProgramFilesX86::MovedProgramFilesX86(const std::wstring& path) {
  WCHAR current[MAX_PATH] = {};
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, SHGFP_TYPE_CURRENT, current), S_OK);
  saved_ = current;
  testctl::makeDirectory(path);
  testctl::moveShellFolder(CSIDL_PROGRAM_FILESX86, path);
}

MovedProgramFilesX86::~MovedProgramFilesX86() { testctl::moveShellFolder(CSIDL_PROGRAM_FILESX86, saved_); }

}  // namespace conformance
