#include "Conformance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace conformance {

MSIHANDLE openSession() {
  const char* path = std::getenv("CONFORMANCE_MSI");
  EXPECT_NE(path, nullptr) << "CONFORMANCE_MSI names the package to open";
  if (!path) return 0;
  std::wstring widePath(path, path + std::strlen(path));
  MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
  MSIHANDLE session = 0;
  UINT result = MsiOpenPackageW(widePath.c_str(), &session);
  EXPECT_EQ(result, 0u) << "MsiOpenPackageW";
  return session;
}

void closeSession(MSIHANDLE session) { MsiCloseHandle(session); }

void makeService(const std::wstring& name, DWORD startType) {
  const char* exe = std::getenv("CONFORMANCE_SERVICE_EXE");
  ASSERT_NE(exe, nullptr) << "CONFORMANCE_SERVICE_EXE names the test service";
  std::wstring binary(exe, exe + std::strlen(exe));
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr);
  SC_HANDLE service = CreateServiceW(manager, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                     startType, SERVICE_ERROR_IGNORE, binary.c_str(), nullptr,
                                     nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(service, nullptr) << GetLastError();
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

void removeService(const std::wstring& name) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = manager ? OpenServiceW(manager, name.c_str(), DELETE | SERVICE_STOP) : nullptr;
  if (service) {
    SERVICE_STATUS status;
    ControlService(service, SERVICE_CONTROL_STOP, &status);
    DeleteService(service);
    CloseServiceHandle(service);
  }
  if (manager) CloseServiceHandle(manager);
}

const char* privateNamespacesUnavailable() {
  // Wine 8 exports the private-namespace calls as stubs, and calling one aborts the process.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll && GetProcAddress(ntdll, "wine_get_version")) {
    return "in Wine 8 the private-namespace calls are stubs and calling them aborts";
  }
  return nullptr;
}

RunningProcess runningProcess() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return RunningProcess{GetCurrentProcessId(), path};
}

void seedFile(const std::wstring& path, const std::string& bytes) {
  std::filesystem::path file(path);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << "cannot write a seeded file";
}

void seedFolder(const std::wstring& path) { std::filesystem::create_directories(std::filesystem::path(path)); }

bool runsUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

bool makeFolderLink(const std::wstring& link, const std::wstring& target) {
  const DWORD kDirectory = 0x1, kUnprivileged = 0x2;
  return CreateSymbolicLinkW(link.c_str(), target.c_str(), kDirectory | kUnprivileged) != 0;
}

bool makeHardLink(const std::wstring& link, const std::wstring& existing) {
  return CreateHardLinkW(link.c_str(), existing.c_str(), nullptr) != 0;
}

// Another account and a logon for it are more than a conformance run sets up.
bool asStandardUser(const std::string&, const std::function<void()>&) { return false; }

void removeSoftwareKey(const std::wstring& name) {
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    HKEY software = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_ALL_ACCESS | view, &software) != ERROR_SUCCESS) continue;
    RegDeleteTreeW(software, name.c_str());
    RegCloseKey(software);
  }
}

// The real machine's adapters are what the IP Helper file checks.
void seedNetworkAdapters() {}

namespace {

const wchar_t kCurrentVersion[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

bool readSetting(const wchar_t* name, std::wstring& value) {
  wchar_t buffer[MAX_PATH] = {};
  DWORD size = sizeof(buffer) - sizeof(wchar_t);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kCurrentVersion, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) {
    return false;
  }
  value = buffer;
  return true;
}

void writeSetting(const std::wstring& name, const std::wstring& value) {
  LSTATUS status = RegSetKeyValueW(HKEY_LOCAL_MACHINE, kCurrentVersion, name.c_str(), REG_SZ, value.c_str(),
                                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  EXPECT_EQ(status, ERROR_SUCCESS) << "cannot change the Program Files setting";
}

}  // namespace

// The folder's place is a setting of the machine. A 32-bit system has none
// until the folder is moved: then it is made, and removed again afterwards.
MovedProgramFilesX86::MovedProgramFilesX86(const std::wstring& path) {
  valueName_ = L"ProgramFilesDir (x86)";
  hadValue_ = readSetting(valueName_.c_str(), saved_);
  seedFolder(path);
  writeSetting(valueName_, path);
}

MovedProgramFilesX86::~MovedProgramFilesX86() {
  if (hadValue_) {
    writeSetting(valueName_, saved_);
  } else {
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kCurrentVersion, valueName_.c_str());
  }
}

}  // namespace conformance

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
