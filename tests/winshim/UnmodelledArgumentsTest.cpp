// Flags, options and arguments that the stand-in does not model end the test
// at once, naming the call and the value, instead of passing silently.
#include <gtest/gtest.h>

#include "Refusals.h"
#include "testctl.h"

#include <iphlpapi.h>
#include <objbase.h>
#include <psapi.h>
#include <setupapi.h>
#include <shlobj.h>
#include <userenv.h>
#include <winsock2.h>

#include <functional>
#include <string>
#include <vector>

namespace {

HKEY openKey(const wchar_t* path) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  return key;
}

}  // namespace

TEST(UnmodelledArguments, Registry) {
  HKEY key = openKey(L"SOFTWARE\\Refusals");
  HKEY result = nullptr;
  wchar_t keyClass[] = L"Class";
  SECURITY_ATTRIBUTES attributes{};
  auto open = [&](HKEY root, DWORD options, REGSAM access) {
    return [=, &result] { RegOpenKeyExW(root, L"SOFTWARE", options, access, &result); };
  };
  auto create = [&](LPWSTR cls, DWORD options, LPSECURITY_ATTRIBUTES security) {
    return [=, &result] {
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Refusals", 0, cls, options, KEY_ALL_ACCESS, security, &result,
                      nullptr);
    };
  };
  const BYTE one = 1;
  expectRefusals({
      {"RegOpenKeyExW: ulOptions 0x8", open(HKEY_LOCAL_MACHINE, REG_OPTION_OPEN_LINK, KEY_READ)},
      {"RegOpenKeyExW: ulOptions 0x1", open(HKEY_LOCAL_MACHINE, REG_OPTION_VOLATILE, KEY_READ)},
      {"RegOpenKeyExW: samDesired 0x100000", open(HKEY_LOCAL_MACHINE, 0, KEY_READ | SYNCHRONIZE)},
      {"RegOpenKeyExW: samDesired 0x2000000", open(HKEY_LOCAL_MACHINE, 0, 0x02000000 /* MAXIMUM_ALLOWED */)},
      {"RegOpenKeyExW: samDesired 0x1000000", open(HKEY_LOCAL_MACHINE, 0, 0x01000000 /* ACCESS_SYSTEM_SECURITY */)},
      {"RegOpenKeyExW: samDesired 0x300", open(HKEY_LOCAL_MACHINE, 0, KEY_READ | KEY_WOW64_32KEY | KEY_WOW64_64KEY)},
      {"RegOpenKeyExW: hKey 0x80000000", open(HKEY_CLASSES_ROOT, 0, KEY_READ)},
      {"RegOpenKeyExW: hKey 0x80000005", open(HKEY_CURRENT_CONFIG, 0, KEY_READ)},
      {"RegOpenKeyExW: hKey 0x80000004", open(HKEY_PERFORMANCE_DATA, 0, KEY_READ)},
      {"RegCreateKeyExW: lpSubKey 0x0",
       [&] {
         RegCreateKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &result, nullptr);
       }},
      {"RegCreateKeyExW: phkResult 0x0",
       [] {
         RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, nullptr, nullptr);
       }},
      {"RegCreateKeyExW: lpClass 0x[0-9A-F]+", create(keyClass, 0, nullptr)},
      {"RegCreateKeyExW: dwOptions 0x2", create(nullptr, REG_OPTION_CREATE_LINK, nullptr)},
      {"RegCreateKeyExW: dwOptions 0x4", create(nullptr, REG_OPTION_BACKUP_RESTORE, nullptr)},
      {"RegCreateKeyExW: dwOptions 0x8", create(nullptr, REG_OPTION_OPEN_LINK, nullptr)},
      {"RegCreateKeyExW: dwOptions 0x10", create(nullptr, REG_OPTION_DONT_VIRTUALIZE, nullptr)},
      {"RegCreateKeyExW: lpSecurityAttributes 0x[0-9A-F]+", create(nullptr, 0, &attributes)},
      {"RegSetValueExW: Reserved 0x1", [&] { RegSetValueExW(key, L"Value", 1, REG_BINARY, &one, 1); }},
      {"RegSetValueExW: hKey 0x80000002", [&] { RegSetValueExW(HKEY_LOCAL_MACHINE, L"Value", 0, REG_BINARY, &one, 1); }},
      {"RegQueryValueExW: hKey 0x80000001",
       [&] { RegQueryValueExW(HKEY_CURRENT_USER, L"Value", nullptr, nullptr, nullptr, nullptr); }},
  });
  RegCloseKey(key);
}

TEST(UnmodelledArguments, ServicesAndSetup) {
  testctl::seedService({L"Svc", SERVICE_DEMAND_START, false, 0});
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = OpenServiceW(manager, L"Svc", SERVICE_ALL_ACCESS);
  SERVICE_STATUS status{};
  LPCWSTR args[] = {L"arg"};
  expectRefusals({
      {"OpenSCManagerW: lpMachineName 0x[0-9A-F]+", [] { OpenSCManagerW(L"OTHER-PC", nullptr, SC_MANAGER_CONNECT); }},
      {"OpenSCManagerW: dwDesiredAccess 0x2000000", [] { OpenSCManagerW(nullptr, nullptr, 0x02000000); }},
      {"OpenServiceW: dwDesiredAccess 0x200", [&] { OpenServiceW(manager, L"Svc", 0x200); }},
      {"StartServiceW: dwNumServiceArgs 0x1", [&] { StartServiceW(service, 1, args); }},
      {"ControlService: dwControl 0x4", [&] { ControlService(service, SERVICE_CONTROL_INTERROGATE, &status); }},
      {"ControlService: dwControl 0x2", [&] { ControlService(service, SERVICE_CONTROL_PAUSE, &status); }},
      {"ControlService: dwControl 0x6", [&] { ControlService(service, SERVICE_CONTROL_PARAMCHANGE, &status); }},
      {"ControlService: dwControl 0x80", [&] { ControlService(service, 128, &status); }},
      {"InstallHinfSectionW: Window 0x1", [] { InstallHinfSectionW(reinterpret_cast<HWND>(1), nullptr, L"x", 0); }},
      {"InstallHinfSectionW: ModuleHandle 0x1",
       [] { InstallHinfSectionW(nullptr, reinterpret_cast<HINSTANCE>(1), L"x", 0); }},
      {"InstallHinfSectionW: ShowCommand 0x1", [] { InstallHinfSectionW(nullptr, nullptr, L"x", SW_SHOWNORMAL); }},
      {"InstallHinfSectionW: ShowCommand 0x5", [] { InstallHinfSectionW(nullptr, nullptr, L"x", SW_SHOW); }},
  });
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

TEST(UnmodelledArguments, ObjectsEventsAndWaits) {
  HANDLE boundary = CreateBoundaryDescriptorA("b", 0);
  SECURITY_ATTRIBUTES secured{sizeof(SECURITY_ATTRIBUTES), reinterpret_cast<void*>(8), FALSE};
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  expectRefusals({
      {"CreateBoundaryDescriptorA: Flags 0x1",
       [] { CreateBoundaryDescriptorA("b", CREATE_BOUNDARY_DESCRIPTOR_ADD_APPCONTAINER_SID); }},
      {"ClosePrivateNamespace: Flags 0x2",
       [&] { ClosePrivateNamespace(CreatePrivateNamespaceA(nullptr, boundary, "alias"), 2); }},
      {"OpenEventA: dwDesiredAccess 0x4", [] { OpenEventA(0x4, FALSE, "name"); }},
      {"OpenEventW: dwDesiredAccess 0x2000000", [] { OpenEventW(0x02000000, FALSE, L"name"); }},
      {"CreateEventW: lpSecurityDescriptor 0x8", [&] { CreateEventW(&secured, TRUE, FALSE, nullptr); }},
      {"CreateEventW: lpName 0x[0-9A-F]+", [] { CreateEventW(nullptr, TRUE, FALSE, L"Global\\Event"); }},
      {"MsgWaitForMultipleObjectsEx: dwFlags 0x1",
       [&] { MsgWaitForMultipleObjectsEx(1, &event, 0, QS_ALLINPUT, MWMO_WAITALL); }},
      {"MsgWaitForMultipleObjectsEx: dwFlags 0x2",
       [&] { MsgWaitForMultipleObjectsEx(1, &event, 0, QS_ALLINPUT, MWMO_ALERTABLE | MWMO_INPUTAVAILABLE); }},
      {"MsgWaitForMultipleObjectsEx: dwWakeMask 0x80000000",
       [&] { MsgWaitForMultipleObjectsEx(1, &event, 0, 0x80000000, 0); }},
      {"MsgWaitForMultipleObjects: fWaitAll 0x1", [&] { MsgWaitForMultipleObjects(1, &event, TRUE, 0, QS_ALLINPUT); }},
      {"PeekMessageW: wRemoveMsg 0x[0-9A-F]+0000",
       [] {
         MSG msg;
         PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_POSTMESSAGE);
       }},
      {"PostMessageW: hWnd 0xFFFF", [] { PostMessageW(HWND_BROADCAST, WM_USER, 0, 0); }},
      {"PeekMessageW: lpMsg 0x0", [] { PeekMessageW(nullptr, nullptr, 0, 0, PM_REMOVE); }},
      {"TranslateMessage: lpMsg 0x0", [] { TranslateMessage(nullptr); }},
      {"DispatchMessageW: lpMsg 0x0", [] { DispatchMessageW(nullptr); }},
  });
  CloseHandle(event);
  DeleteBoundaryDescriptor(boundary);
}

TEST(UnmodelledArguments, MemoryProcessesAndThreads) {
  void* block = HeapAlloc(GetProcessHeap(), 0, 8);
  int otherHeap = 0;
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, GetCurrentProcessId());
  WCHAR path[MAX_PATH];
  DWORD size = MAX_PATH;
  SECURITY_ATTRIBUTES secured{sizeof(SECURITY_ATTRIBUTES), reinterpret_cast<void*>(8), FALSE};
  LPTHREAD_START_ROUTINE routine = [](LPVOID) -> DWORD { return 0; };
  expectRefusals({
      {"HeapAlloc: dwFlags 0x4", [] { HeapAlloc(GetProcessHeap(), HEAP_GENERATE_EXCEPTIONS, 8); }},
      {"HeapAlloc: dwFlags 0x1", [] { HeapAlloc(GetProcessHeap(), HEAP_NO_SERIALIZE | HEAP_ZERO_MEMORY, 8); }},
      {"HeapAlloc: hHeap 0x[0-9A-F]+", [&] { HeapAlloc(&otherHeap, 0, 8); }},
      {"HeapFree: dwFlags 0x1", [&] { HeapFree(GetProcessHeap(), HEAP_NO_SERIALIZE, block); }},
      {"HeapReAlloc: dwFlags 0x10", [&] { HeapReAlloc(GetProcessHeap(), HEAP_REALLOC_IN_PLACE_ONLY, block, 16); }},
      {"HeapSize: dwFlags 0x1", [&] { HeapSize(GetProcessHeap(), HEAP_NO_SERIALIZE, block); }},
      {"LocalAlloc: uFlags 0x2", [] { LocalAlloc(LMEM_MOVEABLE, 8); }},
      {"LocalAlloc: uFlags 0x2", [] { LocalAlloc(LHND, 8); }},
      {"GlobalAlloc: uFlags 0x2", [] { GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 8); }},
      {"GlobalAlloc: uFlags 0x100", [] { GlobalAlloc(GMEM_DISCARDABLE, 8); }},
      {"OpenProcess: dwDesiredAccess 0x80000000", [] { OpenProcess(GENERIC_READ, FALSE, GetCurrentProcessId()); }},
      {"QueryFullProcessImageNameW: dwFlags 0x1",
       [&] { QueryFullProcessImageNameW(process, PROCESS_NAME_NATIVE, path, &size); }},
      {"QueryFullProcessImageNameW: lpExeName 0x0", [&] { QueryFullProcessImageNameW(process, 0, nullptr, &size); }},
      {"QueryFullProcessImageNameW: lpdwSize 0x0", [&] { QueryFullProcessImageNameW(process, 0, path, nullptr); }},
      {"K32EnumProcesses: lpcbNeeded 0x0",
       [] {
         DWORD ids[4];
         K32EnumProcesses(ids, sizeof(ids), nullptr);
       }},
      {"K32EnumProcesses: lpidProcess 0x0",
       [] {
         DWORD bytes = 0;
         K32EnumProcesses(nullptr, 16, &bytes);
       }},
      {"CreateThread: dwCreationFlags 0x4", [&] { CreateThread(nullptr, 0, routine, nullptr, CREATE_SUSPENDED, nullptr); }},
      {"CreateThread: lpSecurityDescriptor 0x8", [&] { CreateThread(&secured, 0, routine, nullptr, 0, nullptr); }},
      {"GetExitCodeThread: lpExitCode 0x0",
       [&] {
         HANDLE thread = CreateThread(nullptr, 0, routine, nullptr, 0, nullptr);
         WaitForSingleObject(thread, INFINITE);
         GetExitCodeThread(thread, nullptr);
       }},
  });
  CloseHandle(process);
  HeapFree(GetProcessHeap(), 0, block);
}

TEST(UnmodelledArguments, SystemShellLoaderComAndAccounts) {
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  ULONGLONG conditions = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
  WCHAR path[MAX_PATH];
  ULONG size = 0;
  LPVOID block = nullptr;
  int reserved = 0;
  BYTE sid[64];
  DWORD sidSize = sizeof(sid);
  WCHAR domain[32];
  DWORD domainSize = 32;
  SID_NAME_USE use;
  HMODULE qwave = LoadLibraryExW(L"qwave.dll", nullptr, 0);
  expectRefusals({
      {"VerSetConditionMask: Condition 0x6", [] { VerSetConditionMask(0, VER_SUITENAME, VER_AND); }},
      {"VerSetConditionMask: Condition 0x0", [] { VerSetConditionMask(0, VER_MAJORVERSION, 0); }},
      {"VerSetConditionMask: dwTypeBitMask 0x100", [] { VerSetConditionMask(0, 0x100, VER_EQUAL); }},
      {"GetVersionExW: lpVersionInformation 0x0", [] { GetVersionExW(nullptr); }},
      {"VerifyVersionInfoW: dwTypeMask 0x4", [&] { VerifyVersionInfoW(&version, VER_BUILDNUMBER, conditions); }},
      {"VerifyVersionInfoW: dwTypeMask 0x80",
       [&] { VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_PRODUCT_TYPE, conditions); }},
      {"SHGetFolderPathW: hwnd 0x1",
       [&] { SHGetFolderPathW(reinterpret_cast<HWND>(1), CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, path); }},
      {"SHGetFolderPathW: hToken 0x[0-9A-F]+",
       [&] {
         SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, reinterpret_cast<HANDLE>(-1), SHGFP_TYPE_CURRENT, path);
       }},
      {"SHGetFolderPathW: pszPath 0x0",
       [] { SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, nullptr); }},
      {"SHGetFolderPathW: csidl 0x8000",
       [&] { SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path); }},
      {"SHGetFolderPathW: csidl 0x24", [&] { SHGetFolderPathW(nullptr, 0x24, nullptr, SHGFP_TYPE_CURRENT, path); }},
      {"CreateEnvironmentBlock: lpEnvironment 0x0", [] { CreateEnvironmentBlock(nullptr, nullptr, FALSE); }},
      {"IsWow64Process2: pProcessMachine 0x0",
       [] {
         using IsWow64Process2 = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
         auto lookup = reinterpret_cast<IsWow64Process2>(
             reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "IsWow64Process2")));
         USHORT native = 0;
         lookup(GetCurrentProcess(), nullptr, &native);
       }},
      {"GetComputerNameW: nSize 0x0", [&] { GetComputerNameW(path, nullptr); }},
      {"LookupAccountNameW: lpAccountName 0x0",
       [&] { LookupAccountNameW(nullptr, nullptr, sid, &sidSize, domain, &domainSize, &use); }},
      {"LookupAccountNameW: cbSid 0x0",
       [&] { LookupAccountNameW(nullptr, L"QUARN-PC", sid, nullptr, domain, &domainSize, &use); }},
      {"LookupAccountNameW: cchReferencedDomainName 0x0",
       [&] { LookupAccountNameW(nullptr, L"QUARN-PC", sid, &sidSize, domain, nullptr, &use); }},
      {"LookupAccountNameW: peUse 0x0",
       [&] { LookupAccountNameW(nullptr, L"QUARN-PC", sid, &sidSize, domain, &domainSize, nullptr); }},
      {"CreateEnvironmentBlock: hToken 0x8", [&] { CreateEnvironmentBlock(&block, reinterpret_cast<HANDLE>(8), FALSE); }},
      {"LoadLibraryExW: dwFlags 0x800",
       [] { LoadLibraryExW(L"wininet.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_SEARCH_SYSTEM32); }},
      {"LoadLibraryExW: dwFlags 0x20", [] { LoadLibraryExW(L"wininet.dll", nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE); }},
      {"LoadLibraryExW: hFile 0x8",
       [] { LoadLibraryExW(L"wininet.dll", reinterpret_cast<HANDLE>(8), LOAD_LIBRARY_AS_DATAFILE); }},
      {"FormatMessageW: flags 0xFF",
       [&] {
         FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM |
                            FORMAT_MESSAGE_MAX_WIDTH_MASK,
                        nullptr, 5, 0, reinterpret_cast<LPWSTR>(&block), 0, nullptr);
       }},
      {"FormatMessageW: flags 0x2000",
       [&] {
         FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM |
                            FORMAT_MESSAGE_ARGUMENT_ARRAY,
                        nullptr, 5, 0, reinterpret_cast<LPWSTR>(&block), 0, nullptr);
       }},
      {"GetModuleHandleW: lpModuleName 0x0", [] { GetModuleHandleW(nullptr); }},
      {"GetProcAddress: lpProcName 0x1", [&] { GetProcAddress(qwave, reinterpret_cast<LPCSTR>(1)); }},
      {"CoInitializeEx: pvReserved 0x[0-9A-F]+", [&] { CoInitializeEx(&reserved, COINIT_MULTITHREADED); }},
      {"CoInitializeEx: dwCoInit 0x100", [] { CoInitializeEx(nullptr, 0x100); }},
      {"GetAdaptersAddresses: Reserved 0x[0-9A-F]+",
       [&] { GetAdaptersAddresses(AF_UNSPEC, 0, &reserved, nullptr, &size); }},
      {"GetAdaptersAddresses: Flags 0x20",
       [&] { GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_FRIENDLY_NAME, nullptr, nullptr, &size); }},
      {"GetAdaptersAddresses: Flags 0x100",
       [&] { GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_ALL_INTERFACES, nullptr, nullptr, &size); }},
      {"GetAdaptersAddresses: Family 0x2", [&] { GetAdaptersAddresses(AF_INET, 0, nullptr, nullptr, &size); }},
      {"LookupAccountNameW: lpSystemName 0x[0-9A-F]+",
       [&] { LookupAccountNameW(L"OTHER-PC", L"QUARN-PC", sid, &sidSize, domain, &domainSize, &use); }},
  });
  FreeLibrary(qwave);
}
