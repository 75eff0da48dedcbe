// The file and security calls end the test, naming the call and the value,
// for every flag, option and argument the stand-in does not model: a wrong
// one never passes as a silent success or as an error Windows would not give.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

#include "Refusals.h"
#include "testctl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

const std::wstring kFile = L"C:\\unmodelled\\file.txt";
const std::wstring kFolder = L"C:\\unmodelled\\folder";
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE open(const std::wstring& path, DWORD access, DWORD flags = 0) {
  return CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

HANDLE openFolder(DWORD access) { return open(kFolder, access, FILE_FLAG_BACKUP_SEMANTICS); }

PSID ntSid(BYTE count, DWORD first, DWORD second = 0) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID sid = nullptr;
  AllocateAndInitializeSid(&nt, count, first, second, 0, 0, 0, 0, 0, 0, &sid);
  return sid;
}

// One entry that grants Users reading, for a test to spoil.
EXPLICIT_ACCESS_W usersRead() {
  EXPLICIT_ACCESS_W entry = {};
  entry.grfAccessPermissions = GENERIC_READ;
  entry.grfAccessMode = GRANT_ACCESS;
  entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entry.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
  entry.Trustee.ptstrName = static_cast<LPWSTR>(ntSid(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS));
  return entry;
}

DWORD setEntries(std::vector<EXPLICIT_ACCESS_W> entries, PACL oldAcl = nullptr) {
  PACL acl = nullptr;
  return SetEntriesInAclW(static_cast<ULONG>(entries.size()), entries.data(), oldAcl, &acl);
}

// A list with one entry of this type and these flags, for Users.
std::vector<BYTE> listWith(BYTE type, BYTE flags) {
  PSID users = ntSid(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS);
  DWORD sidLength = GetLengthSid(users);
  std::vector<BYTE> bytes(sizeof(ACL) + 8 + sidLength);
  ACL header{ACL_REVISION, 0, static_cast<WORD>(bytes.size()), 1, 0};
  std::memcpy(bytes.data(), &header, sizeof header);
  ACE_HEADER ace{type, flags, static_cast<WORD>(8 + sidLength)};
  DWORD mask = FILE_GENERIC_READ;
  std::memcpy(&bytes[sizeof(ACL)], &ace, sizeof ace);
  std::memcpy(&bytes[sizeof(ACL) + 4], &mask, 4);
  std::memcpy(&bytes[sizeof(ACL) + 8], users, sidLength);
  return bytes;
}

DWORD getFolderSecurity(SE_OBJECT_TYPE type, SECURITY_INFORMATION info) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  return GetSecurityInfo(openFolder(READ_CONTROL), type, info, nullptr, nullptr, nullptr, nullptr, &descriptor);
}

DWORD setFolderDacl(SECURITY_INFORMATION info, PACL dacl) {
  return SetSecurityInfo(openFolder(READ_CONTROL | WRITE_DAC | WRITE_OWNER), SE_FILE_OBJECT, info, nullptr, nullptr,
                         dacl, nullptr);
}

BOOL createFolderWith(SECURITY_DESCRIPTOR descriptor) {
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
  return CreateDirectoryW(L"C:\\unmodelled\\made", &attributes);
}

SECURITY_DESCRIPTOR listedDescriptor(PACL dacl) {
  SECURITY_DESCRIPTOR descriptor;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&descriptor, TRUE, dacl, FALSE);
  return descriptor;
}

DWORD treeReset(SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PACL dacl, FN_PROGRESS progress = nullptr,
                PROG_INVOKE_SETTING setting = ProgressInvokeNever) {
  std::wstring name = kFolder;
  return TreeResetNamedSecurityInfoW(&name[0], type, info, nullptr, nullptr, dacl, nullptr, FALSE, progress, setting,
                                     nullptr);
}

VOID noProgress(LPWSTR, DWORD, PPROG_INVOKE_SETTING, PVOID, PBOOL) {}

void askToken(TOKEN_INFORMATION_CLASS informationClass, bool withLength = true) {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  BYTE buffer[256];
  DWORD size = 0;
  GetTokenInformation(token, informationClass, buffer, sizeof buffer, withLength ? &size : nullptr);
}

void wellKnown(WELL_KNOWN_SID_TYPE type) {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof sid;
  CreateWellKnownSid(type, nullptr, sid, &size);
}

class FileSecurityUnmodelled : public testing::Test {
 protected:
  void SetUp() override {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    testctl::writeFile(kFile, "data");
    testctl::makeDirectory(kFolder);
    testctl::makeDirectory(L"D:\\other");
  }
};

}  // namespace

TEST_F(FileSecurityUnmodelled, OpeningAFile) {
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  expectRefusals({
      {"CreateFileW: desired access 0x2000000", [] { open(kFile, MAXIMUM_ALLOWED); }},
      {"CreateFileW: desired access 0x1000000", [] { open(kFile, GENERIC_READ | ACCESS_SYSTEM_SECURITY); }},
      {"CreateFileW: desired access 0x200", [] { open(kFile, 0x200); }},
      {"CreateFileW: flags and attributes 0x20000000", [] { open(kFile, GENERIC_READ, FILE_FLAG_NO_BUFFERING); }},
      {"CreateFileW: flags and attributes 0x1000000", [] { open(kFile, GENERIC_READ, FILE_FLAG_POSIX_SEMANTICS); }},
      {"CreateFileW: flags and attributes 0x800000", [] { open(kFile, GENERIC_READ, FILE_FLAG_SESSION_AWARE); }},
      {"CreateFileW: flags and attributes 0x100000", [] { open(kFile, GENERIC_READ, FILE_FLAG_OPEN_NO_RECALL); }},
      {"CreateFileW: flags and attributes 0x80000", [] { open(kFile, GENERIC_READ, FILE_FLAG_FIRST_PIPE_INSTANCE); }},
      {"CreateFileW: flags and attributes 0x20000",
       [] { open(kFile, GENERIC_READ, SECURITY_IMPERSONATION); }},
      {"CreateFileW: flags and attributes 0x10", [] { open(kFile, GENERIC_READ, FILE_ATTRIBUTE_DIRECTORY); }},
      {"CreateFileW: share mode 0x8",
       [] { CreateFileW(kFile.c_str(), GENERIC_READ, kShareAll | 0x8, nullptr, OPEN_EXISTING, 0, nullptr); }},
      {"CreateFileW: inheritable handle 0x1",
       [&] {
         CreateFileW(kFile.c_str(), GENERIC_READ, kShareAll, &inheritable, OPEN_EXISTING, 0, nullptr);
       }},
  });
  for (DWORD disposition : {CREATE_NEW, CREATE_ALWAYS, OPEN_ALWAYS, TRUNCATE_EXISTING}) {
    EXPECT_DEATH(CreateFileW(kFile.c_str(), GENERIC_WRITE, 0, nullptr, disposition, 0, nullptr),
                 "winshim: CreateFileW: creation disposition 0x" + std::to_string(disposition) + " is not modelled");
  }
}

TEST_F(FileSecurityUnmodelled, ReadingWritingAndTheHandlesInformation) {
  FILE_BASIC_INFO timed = {};
  timed.LastWriteTime.QuadPart = 0x1234;
  FILE_BASIC_INFO hidden = {};
  hidden.FileAttributes = FILE_ATTRIBUTE_HIDDEN;
  FILE_BASIC_INFO* timedInfo = &timed;
  FILE_BASIC_INFO* hiddenInfo = &hidden;
  expectRefusals({
      {"ReadFile: OVERLAPPED 0x[0-9A-F]+",
       [] {
         OVERLAPPED overlapped = {};
         char byte;
         ReadFile(open(kFile, GENERIC_READ), &byte, 1, nullptr, &overlapped);
       }},
      {"WriteFile: OVERLAPPED 0x[0-9A-F]+",
       [] {
         OVERLAPPED overlapped = {};
         WriteFile(open(kFile, GENERIC_WRITE, FILE_FLAG_OVERLAPPED), "x", 1, nullptr, &overlapped);
       }},
      {"ReadFile: null count without an OVERLAPPED 0x0",
       [] {
         char byte;
         ReadFile(open(kFile, GENERIC_READ), &byte, 1, nullptr, nullptr);
       }},
      {"WriteFile: null count without an OVERLAPPED 0x0",
       [] { WriteFile(open(kFile, GENERIC_WRITE), "x", 1, nullptr, nullptr); }},
      {"GetFileSizeEx: null lpFileSize 0x0", [] { GetFileSizeEx(open(kFile, GENERIC_READ), nullptr); }},
      {"GetFileInformationByHandle: null lpFileInformation 0x0",
       [] { GetFileInformationByHandle(open(kFile, FILE_READ_ATTRIBUTES), nullptr); }},
      {"SetFileInformationByHandle: class 0x3",
       [] {
         FILE_DISPOSITION_INFO info = {TRUE};
         SetFileInformationByHandle(open(kFile, DELETE), FileRenameInfo, &info, sizeof info);
       }},
      {"SetFileInformationByHandle: class 0x6",
       [] {
         LARGE_INTEGER end = {};
         SetFileInformationByHandle(open(kFile, GENERIC_WRITE), FileEndOfFileInfo, &end, sizeof end);
       }},
      {"SetFileInformationByHandle: class 0x15",
       [] {
         DWORD flags = 1;
         SetFileInformationByHandle(open(kFile, DELETE), FileDispositionInfoEx, &flags, sizeof flags);
       }},
      {"SetFileInformationByHandle: file time 0x1234",
       [=] {
         SetFileInformationByHandle(open(kFile, FILE_WRITE_ATTRIBUTES), FileBasicInfo, timedInfo, sizeof *timedInfo);
       }},
      {"SetFileInformationByHandle: attributes 0x2",
       [=] {
         SetFileInformationByHandle(open(kFile, FILE_WRITE_ATTRIBUTES), FileBasicInfo, hiddenInfo,
                                    sizeof *hiddenInfo);
       }},
  });
}

TEST_F(FileSecurityUnmodelled, PathCalls) {
  expectRefusals({
      {"SetFileAttributesW: attributes 0x2", [] { SetFileAttributesW(kFile.c_str(), FILE_ATTRIBUTE_HIDDEN); }},
      {"SetFileAttributesW: attributes 0x4",
       [] { SetFileAttributesW(kFile.c_str(), FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY); }},
      {"SetFileAttributesW: attributes 0x100", [] { SetFileAttributesW(kFile.c_str(), FILE_ATTRIBUTE_TEMPORARY); }},
      {"FindFirstFileW: wildcard 0x2A",
       [] {
         WIN32_FIND_DATAW data;
         FindFirstFileW(L"C:\\unmodelled\\*.txt", &data);
       }},
      {"FindFirstFileW: wildcard 0x3F",
       [] {
         WIN32_FIND_DATAW data;
         FindFirstFileW(L"C:\\unmodelled\\fil?.txt", &data);
       }},
      {"MoveFileExW: flags 0x10",
       [] { MoveFileExW(kFile.c_str(), L"C:\\unmodelled\\link.txt", MOVEFILE_CREATE_HARDLINK); }},
      {"MoveFileExW: flags 0x20",
       [] { MoveFileExW(kFile.c_str(), L"C:\\unmodelled\\moved.txt", MOVEFILE_FAIL_IF_NOT_TRACKABLE); }},
      {"MoveFileExW: flags 0x40", [] { MoveFileExW(kFile.c_str(), L"C:\\unmodelled\\moved.txt", 0x40); }},
      {"MoveFileExW: null lpNewFileName, flags 0x1",
       [] { MoveFileExW(kFile.c_str(), nullptr, MOVEFILE_REPLACE_EXISTING); }},
      {"FindFirstFileW: null lpFindFileData 0x0", [] { FindFirstFileW(L"C:\\unmodelled\\*", nullptr); }},
      {"FindNextFileW: null lpFindFileData 0x0",
       [] {
         WIN32_FIND_DATAW data;
         FindNextFileW(FindFirstFileW(L"C:\\unmodelled\\*", &data), nullptr);
       }},
      {"MoveFileExW: copy to another volume, flags 0x3",
       [] { MoveFileExW(kFile.c_str(), L"D:\\other\\file.txt", MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING); }},
  });
}

TEST_F(FileSecurityUnmodelled, NtOpensBelowAFolderAndTheirInformation) {
  auto ntOpen = [](ULONG disposition, ULONG options, ULONG attributes) {
    return [=] {
      std::wstring name = L"file.txt";
      UNICODE_STRING counted = {static_cast<USHORT>(name.size() * sizeof(WCHAR)),
                                static_cast<USHORT>(name.size() * sizeof(WCHAR)), &name[0]};
      OBJECT_ATTRIBUTES object = {sizeof object, open(L"C:\\unmodelled", FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                                      FILE_FLAG_BACKUP_SEMANTICS),
                                  &counted, OBJ_CASE_INSENSITIVE | attributes, nullptr, nullptr};
      IO_STATUS_BLOCK io = {};
      HANDLE opened = nullptr;
      NtCreateFile(&opened, FILE_READ_ATTRIBUTES | SYNCHRONIZE, &object, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                   kShareAll, disposition, FILE_SYNCHRONOUS_IO_NONALERT | options, nullptr, 0);
    };
  };
  auto information = [](FILE_INFORMATION_CLASS informationClass, bool set) {
    return [=] {
      ULONGLONG buffer[64] = {};
      IO_STATUS_BLOCK io = {};
      HANDLE file = open(kFile, DELETE | FILE_READ_ATTRIBUTES);
      if (set) {
        NtSetInformationFile(file, &io, buffer, sizeof buffer, informationClass);
      } else {
        NtQueryInformationFile(file, &io, buffer, sizeof buffer, informationClass);
      }
    };
  };
  expectRefusals({
      {"NtCreateFile: CreateDisposition 0x0", ntOpen(FILE_SUPERSEDE, 0, 0)},
      {"NtCreateFile: CreateDisposition 0x3", ntOpen(FILE_OPEN_IF, 0, 0)},
      {"NtCreateFile: CreateDisposition 0x5", ntOpen(FILE_OVERWRITE_IF, 0, 0)},
      {"NtCreateFile: CreateOptions 0x1000", ntOpen(FILE_OPEN, FILE_DELETE_ON_CLOSE, 0)},
      {"NtCreateFile: CreateOptions 0x2", ntOpen(FILE_OPEN, FILE_WRITE_THROUGH, 0)},
      {"NtCreateFile: CreateOptions 0x8", ntOpen(FILE_OPEN, FILE_NO_INTERMEDIATE_BUFFERING, 0)},
      {"NtCreateFile: CreateOptions 0x2000", ntOpen(FILE_OPEN, FILE_OPEN_BY_FILE_ID, 0)},
      {"NtCreateFile: ObjectAttributes.Attributes 0x2", ntOpen(FILE_OPEN, 0, OBJ_INHERIT)},
      {"NtCreateFile: ObjectAttributes.Attributes 0x1000", ntOpen(FILE_OPEN, 0, OBJ_DONT_REPARSE)},
      {"NtSetInformationFile: FileInformationClass 0x41", information(FileRenameInformationEx, true)},
      {"NtSetInformationFile: FileInformationClass 0xB", information(FileLinkInformation, true)},
      {"NtQueryInformationFile: FileInformationClass 0x12", information(FileAllInformation, false)},
      {"NtQueryInformationFile: FileInformationClass 0x23", information(FileAttributeTagInformation, false)},
  });
}

TEST_F(FileSecurityUnmodelled, DescriptorsOfNewFolders) {
  expectRefusals({
      {"CreateDirectoryW: descriptor from SDDL text 0x0",
       [] {
         PSECURITY_DESCRIPTOR descriptor = nullptr;
         ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;GA;;;SY)", SDDL_REVISION_1, &descriptor,
                                                              nullptr);
         SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
         CreateDirectoryW(L"C:\\unmodelled\\made", &attributes);
       }},
      {"CreateDirectoryW: descriptor control 0x8000",
       [] {
         SECURITY_DESCRIPTOR descriptor = listedDescriptor(nullptr);
         descriptor.Control |= SE_SELF_RELATIVE;
         createFolderWith(descriptor);
       }},
      {"CreateDirectoryW: NULL DACL 0x0", [] { createFolderWith(listedDescriptor(nullptr)); }},
      {"NtCreateFile: NULL DACL 0x0",
       [] {
         SECURITY_DESCRIPTOR descriptor = listedDescriptor(nullptr);
         std::wstring name = L"made";
         UNICODE_STRING counted = {static_cast<USHORT>(name.size() * sizeof(WCHAR)),
                                   static_cast<USHORT>(name.size() * sizeof(WCHAR)), &name[0]};
         OBJECT_ATTRIBUTES attributes = {sizeof attributes, openFolder(FILE_ADD_SUBDIRECTORY | SYNCHRONIZE),
                                         &counted, OBJ_CASE_INSENSITIVE, &descriptor, nullptr};
         IO_STATUS_BLOCK io = {};
         HANDLE made = nullptr;
         NtCreateFile(&made, FILE_LIST_DIRECTORY | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                      kShareAll, FILE_CREATE, FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
       }},
      {"CreateDirectoryW: descriptor group 0x[0-9A-F]+",
       [] {
         ACL empty;
         InitializeAcl(&empty, sizeof empty, ACL_REVISION);
         SECURITY_DESCRIPTOR descriptor = listedDescriptor(&empty);
         descriptor.Group = ntSid(1, SECURITY_LOCAL_SYSTEM_RID);
         createFolderWith(descriptor);
       }},
      {"SetSecurityDescriptorDacl: bDaclDefaulted 0x1",
       [] {
         SECURITY_DESCRIPTOR descriptor;
         ACL empty;
         InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
         InitializeAcl(&empty, sizeof empty, ACL_REVISION);
         SetSecurityDescriptorDacl(&descriptor, TRUE, &empty, TRUE);
       }},
      {"SetSecurityDescriptorOwner: bOwnerDefaulted 0x1",
       [] {
         SECURITY_DESCRIPTOR descriptor;
         InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
         SetSecurityDescriptorOwner(&descriptor, ntSid(1, SECURITY_LOCAL_SYSTEM_RID), TRUE);
       }},
      {"SetSecurityDescriptorControl: control bits 0x400",
       [] {
         SECURITY_DESCRIPTOR descriptor;
         InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
         SetSecurityDescriptorControl(&descriptor, SE_DACL_AUTO_INHERITED, SE_DACL_AUTO_INHERITED);
       }},
      {"InitializeAcl: length not DWORD-aligned 0xA",
       [] {
         BYTE buffer[16];
         InitializeAcl(reinterpret_cast<PACL>(buffer), 10, ACL_REVISION);
       }},
  });
}

TEST_F(FileSecurityUnmodelled, BuildingAList) {
  struct Spoiled {
    const char* what;
    void (*spoil)(EXPLICIT_ACCESS_W&);
  };
  const Spoiled spoiled[] = {
      {"SetEntriesInAclW: pMultipleTrustee 0x[0-9A-F]+",
       [](EXPLICIT_ACCESS_W& e) {
         static TRUSTEE_W other;
         e.Trustee.pMultipleTrustee = &other;
       }},
      {"SetEntriesInAclW: trustee form 0x1",
       [](EXPLICIT_ACCESS_W& e) {
         e.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
         e.Trustee.ptstrName = const_cast<LPWSTR>(L"Users");
       }},
      {"SetEntriesInAclW: access mode 0x4", [](EXPLICIT_ACCESS_W& e) { e.grfAccessMode = REVOKE_ACCESS; }},
      {"SetEntriesInAclW: access mode 0x5", [](EXPLICIT_ACCESS_W& e) { e.grfAccessMode = SET_AUDIT_SUCCESS; }},
      {"SetEntriesInAclW: inheritance 0x10", [](EXPLICIT_ACCESS_W& e) { e.grfInheritance = INHERITED_ACE; }},
  };
  for (const Spoiled& s : spoiled) {
    SCOPED_TRACE(s.what);
    EXPLICIT_ACCESS_W entry = usersRead();
    s.spoil(entry);
    EXPECT_DEATH(setEntries({entry}), std::string("winshim: ") + s.what + " is not modelled");
  }
  expectRefusals({
      {"SetEntriesInAclW: old ACL 0x[0-9A-F]+",
       [] {
         ACL empty;
         InitializeAcl(&empty, sizeof empty, ACL_REVISION);
         setEntries({usersRead()}, &empty);
       }},
      {"SetEntriesInAclW: null NewAcl 0x0",
       [] {
         EXPLICIT_ACCESS_W entry = usersRead();
         SetEntriesInAclW(1, &entry, nullptr, nullptr);
       }},
      {"SetEntriesInAclW: null entries, count 0x2",
       [] {
         PACL acl = nullptr;
         SetEntriesInAclW(2, nullptr, nullptr, &acl);
       }},
      {"SetEntriesInAclW: second entry for one trustee, at index 0x1",
       [] {
         EXPLICIT_ACCESS_W write = usersRead();
         write.grfAccessPermissions = GENERIC_WRITE;
         setEntries({usersRead(), write});
       }},
  });
}

TEST_F(FileSecurityUnmodelled, SecurityOfObjects) {
  expectRefusals({
      {"GetSecurityInfo: object type 0x4", [] { getFolderSecurity(SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION); }},
      {"GetSecurityInfo: object type 0x0",
       [] { getFolderSecurity(SE_UNKNOWN_OBJECT_TYPE, DACL_SECURITY_INFORMATION); }},
      {"GetSecurityInfo: security information 0x2",
       [] { getFolderSecurity(SE_FILE_OBJECT, GROUP_SECURITY_INFORMATION); }},
      {"GetSecurityInfo: security information 0x8",
       [] { getFolderSecurity(SE_FILE_OBJECT, SACL_SECURITY_INFORMATION); }},
      {"SetSecurityInfo: object type 0x6",
       [] {
         ACL empty;
         InitializeAcl(&empty, sizeof empty, ACL_REVISION);
         SetSecurityInfo(openFolder(WRITE_DAC), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &empty,
                         nullptr);
       }},
      {"SetSecurityInfo: security information 0x10", [] { setFolderDacl(LABEL_SECURITY_INFORMATION, nullptr); }},
      {"SetSecurityInfo: security information 0x2", [] { setFolderDacl(GROUP_SECURITY_INFORMATION, nullptr); }},
      {"SetSecurityInfo: NULL DACL 0x0", [] { setFolderDacl(DACL_SECURITY_INFORMATION, nullptr); }},
      {"SetSecurityInfo: DACL protection 0xA0000000",
       [] {
         ACL empty;
         InitializeAcl(&empty, sizeof empty, ACL_REVISION);
         setFolderDacl(DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION |
                           UNPROTECTED_DACL_SECURITY_INFORMATION,
                       &empty);
       }},
      {"SetSecurityInfo: DACL protection 0x80000000",
       [] { setFolderDacl(OWNER_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr); }},
      {"access list: entry type 0x1",
       [] {
         std::vector<BYTE> list = listWith(ACCESS_DENIED_ACE_TYPE, 0);
         setFolderDacl(DACL_SECURITY_INFORMATION, reinterpret_cast<PACL>(list.data()));
       }},
      {"access list: entry flags 0x10",
       [] {
         std::vector<BYTE> list = listWith(ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE);
         setFolderDacl(DACL_SECURITY_INFORMATION, reinterpret_cast<PACL>(list.data()));
       }},
      {"TreeResetNamedSecurityInfoW: object type 0x4",
       [] {
         ACL empty;
         InitializeAcl(&empty, sizeof empty, ACL_REVISION);
         treeReset(SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, &empty);
       }},
      {"TreeResetNamedSecurityInfoW: security information 0x8",
       [] { treeReset(SE_FILE_OBJECT, SACL_SECURITY_INFORMATION, nullptr); }},
      {"TreeResetNamedSecurityInfoW: NULL DACL 0x0",
       [] { treeReset(SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr); }},
      {"TreeResetNamedSecurityInfoW: progress invoke setting 0x2",
       [] {
         ACL empty;
         InitializeAcl(&empty, sizeof empty, ACL_REVISION);
         treeReset(SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, &empty, noProgress, ProgressInvokeEveryObject);
       }},
  });
}

TEST_F(FileSecurityUnmodelled, TokensAndWellKnownSids) {
  expectRefusals({
      {"OpenProcessToken: desired access 0x1000000",
       [] {
         HANDLE token = nullptr;
         OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | ACCESS_SYSTEM_SECURITY, &token);
       }},
      {"GetTokenInformation: null ReturnLength 0x0", [] { askToken(TokenElevation, false); }},
      {"GetTokenInformation: information class 0x2", [] { askToken(TokenGroups); }},
      {"GetTokenInformation: information class 0x19", [] { askToken(TokenIntegrityLevel); }},
      {"CreateWellKnownSid: type 0x26", [] { wellKnown(WinAccountAdministratorSid); }},
      {"CreateWellKnownSid: type 0x77", [] { wellKnown(WinBuiltinDeviceOwnersSid); }},
  });
}
