// Handles to files and folders as the folder actions hold them: opened with
// or without following a link, what the rights granted at open allow,
// sharing checked both ways, information and security through the handle,
// and folders created with their access list in place.
#include "Conformance.h"

#include <aclapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::wstring kRoot = L"C:\\conformance-handles";
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
const DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

HANDLE openEntry(const std::wstring& path, DWORD access, DWORD share, DWORD flags = 0) {
  return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
}

// How the folder actions pin a folder: listed, never renamed or deleted meanwhile.
HANDLE pinFolder(const std::wstring& path, DWORD share = kShareReadWrite) {
  return openEntry(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL, share,
                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
}

DWORD attributesOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information = {};
  EXPECT_TRUE(GetFileInformationByHandle(handle, &information)) << GetLastError();
  return information.dwFileAttributes;
}

void clear(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &data);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring full = path + L"\\" + name;
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        clear(full);
      } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveDirectoryW(full.c_str());
      } else {
        SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(full.c_str());
      }
    } while (FindNextFileW(search, &data));
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

// Two SIDs and a list that grants them full control, inherited below.
class AccessList {
 public:
  AccessList() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system_);
    AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins_);
    EXPLICIT_ACCESS_W entries[2] = {};
    PSID sids[2] = {system_, admins_};
    for (int i = 0; i < 2; ++i) {
      entries[i].grfAccessPermissions = GENERIC_ALL;
      entries[i].grfAccessMode = GRANT_ACCESS;
      entries[i].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
      entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
      entries[i].Trustee.TrusteeType = i == 0 ? TRUSTEE_IS_USER : TRUSTEE_IS_GROUP;
      entries[i].Trustee.ptstrName = static_cast<LPWSTR>(sids[i]);
    }
    EXPECT_EQ(SetEntriesInAclW(2, entries, nullptr, &acl_), static_cast<DWORD>(ERROR_SUCCESS));
  }
  ~AccessList() {
    LocalFree(acl_);
    FreeSid(system_);
    FreeSid(admins_);
  }
  PACL acl() const { return acl_; }
  PSID admins() const { return admins_; }

 private:
  PSID system_ = nullptr;
  PSID admins_ = nullptr;
  PACL acl_ = nullptr;
};

class FileHandlesConformance : public testing::Test {
 protected:
  void SetUp() override {
    clear(kRoot);
    conformance::seedFile(kRoot + L"\\file.txt", "data");
    conformance::seedFile(kRoot + L"\\sub\\inner.txt", "inner");
  }
  void TearDown() override { clear(kRoot); }
};

}  // namespace

TEST_F(FileHandlesConformance, AFolderOpensForItsInformationAndIsNoReparsePoint) {
  HANDLE folder = pinFolder(kRoot + L"\\sub");
  ASSERT_NE(folder, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_EQ(attributesOf(folder) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT), FILE_ATTRIBUTE_DIRECTORY);
  CloseHandle(folder);
  HANDLE file = openEntry(kRoot + L"\\file.txt", FILE_READ_ATTRIBUTES, kShareAll, FILE_FLAG_OPEN_REPARSE_POINT);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION information = {};
  ASSERT_TRUE(GetFileInformationByHandle(file, &information));
  EXPECT_EQ(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(information.nFileSizeLow, 4u);
  EXPECT_EQ(information.nNumberOfLinks, 1u);
  CloseHandle(file);
}

// Wine 8 makes the link as a Unix symbolic link, and opening it with
// FILE_FLAG_OPEN_REPARSE_POINT fails there with ERROR_FILE_NOT_FOUND; a Unix
// symbolic link made outside opens, but its handle reports a plain folder
// (its path and its listing do show FILE_ATTRIBUTE_REPARSE_POINT). The
// stand-in follows Windows, which opens the link itself and reports it.
TEST_F(FileHandlesConformance, ALinkOpensAsItselfOnlyWhenAsked) {
  if (conformance::runsUnderWine()) GTEST_SKIP() << "Wine cannot open a link itself";
  if (!conformance::makeFolderLink(kRoot + L"\\link", kRoot + L"\\sub"))
    GTEST_SKIP() << "no directory link could be made here (" << GetLastError() << ")";
  HANDLE link = pinFolder(kRoot + L"\\link");
  ASSERT_NE(link, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_EQ(attributesOf(link) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT),
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  CloseHandle(link);
  HANDLE target = openEntry(kRoot + L"\\link", FILE_READ_ATTRIBUTES, kShareAll, FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_NE(target, INVALID_HANDLE_VALUE);
  EXPECT_EQ(attributesOf(target) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT), FILE_ATTRIBUTE_DIRECTORY);
  CloseHandle(target);
  // A folder link still needs backup semantics.
  EXPECT_EQ(openEntry(kRoot + L"\\link", FILE_READ_ATTRIBUTES, kShareAll, FILE_FLAG_OPEN_REPARSE_POINT),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(FileHandlesConformance, AHandleDoesOnlyWhatItWasOpenedFor) {
  std::wstring path = kRoot + L"\\file.txt";
  HANDLE none = openEntry(path, 0, kShareAll);
  ASSERT_NE(none, INVALID_HANDLE_VALUE);
  char byte;
  DWORD done = 0;
  EXPECT_FALSE(ReadFile(none, &byte, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(WriteFile(none, "x", 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Windows needs FILE_WRITE_ATTRIBUTES for the attributes; Wine 8 does
  // not check it and sets them.
  if (!conformance::runsUnderWine()) {
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = FILE_ATTRIBUTE_READONLY;
    EXPECT_FALSE(SetFileInformationByHandle(none, FileBasicInfo, &basic, sizeof basic));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  FILE_DISPOSITION_INFO disposition = {TRUE};
  EXPECT_FALSE(SetFileInformationByHandle(none, FileDispositionInfo, &disposition, sizeof disposition));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  EXPECT_EQ(GetSecurityInfo(none, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                            &descriptor),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));
  AccessList list;
  EXPECT_EQ(SetSecurityInfo(none, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, list.acl(), nullptr),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(none);

  HANDLE writer = openEntry(path, GENERIC_WRITE, kShareAll);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(WriteFile(writer, "DA", 2, &done, nullptr));
  EXPECT_EQ(done, 2u);
  EXPECT_FALSE(ReadFile(writer, &byte, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(writer);
}

TEST_F(FileHandlesConformance, SharingIsCheckedBothWays) {
  std::wstring path = kRoot + L"\\file.txt";
  struct Case {
    const char* label;
    DWORD heldAccess, heldShare, access, share;
    bool opens;
  };
  const Case cases[] = {
      {"a writer that shares reading lets a sharing reader in", GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ,
       kShareReadWrite, true},
      {"a reader that does not share writing keeps a writer out", GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE,
       kShareReadWrite, false},
      {"a writer keeps out a reader that does not share writing", GENERIC_WRITE, kShareReadWrite, GENERIC_READ,
       FILE_SHARE_READ, false},
      {"a writer that shares nothing keeps every reader out", GENERIC_WRITE, 0, GENERIC_READ, kShareAll, false},
      {"a holder without share-delete keeps out an opener for DELETE", GENERIC_READ, kShareReadWrite, DELETE,
       kShareAll, false},
      {"a holder for DELETE keeps out an opener that does not share it", DELETE, kShareAll, GENERIC_READ,
       kShareReadWrite, false},
      {"attribute rights neither check nor block", GENERIC_WRITE, 0, FILE_READ_ATTRIBUTES, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HANDLE held = openEntry(path, c.heldAccess, c.heldShare);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
    SetLastError(0);
    HANDLE second = openEntry(path, c.access, c.share);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.opens);
    if (second != INVALID_HANDLE_VALUE) {
      CloseHandle(second);
    } else {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    CloseHandle(held);
  }
}

TEST_F(FileHandlesConformance, AHeldFolderOrFileIsNeitherRenamedNorDeletedUnlessItSharesDelete) {
  std::wstring sub = kRoot + L"\\sub";
  HANDLE pinned = pinFolder(sub);
  ASSERT_NE(pinned, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(MoveFileExW(sub.c_str(), (kRoot + L"\\away").c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // What is inside a pinned folder can still be made and removed.
  conformance::seedFile(sub + L"\\new.txt", "n");
  EXPECT_TRUE(DeleteFileW((sub + L"\\new.txt").c_str()));
  EXPECT_TRUE(DeleteFileW((sub + L"\\inner.txt").c_str()));
  EXPECT_FALSE(RemoveDirectoryW(sub.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(pinned);

  HANDLE sharing = pinFolder(sub, kShareAll);
  ASSERT_NE(sharing, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(MoveFileExW(sub.c_str(), (kRoot + L"\\away").c_str(), 0)) << GetLastError();
  CloseHandle(sharing);

  std::wstring file = kRoot + L"\\file.txt";
  HANDLE reader = openEntry(file, GENERIC_READ, kShareReadWrite);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeleteFileW(file.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(MoveFileExW(file.c_str(), (kRoot + L"\\moved.txt").c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(reader);
}

TEST_F(FileHandlesConformance, AttributesAndDeletionGoThroughTheHandle) {
  std::wstring file = kRoot + L"\\file.txt";
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  HANDLE handle = openEntry(file, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                            FILE_FLAG_OPEN_REPARSE_POINT);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  FILE_DISPOSITION_INFO disposition = {TRUE};
  EXPECT_FALSE(SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  FILE_BASIC_INFO basic = {};
  basic.FileAttributes = attributesOf(handle) & ~FILE_ATTRIBUTE_READONLY;
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  ASSERT_TRUE(SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic)) << GetLastError();
  EXPECT_EQ(attributesOf(handle) & FILE_ATTRIBUTE_READONLY, 0u);
  ASSERT_TRUE(SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition));
  CloseHandle(handle);
  EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);

  HANDLE folder = openEntry(kRoot + L"\\sub", DELETE | FILE_READ_ATTRIBUTES, kShareAll, FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_NE(folder, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(SetFileInformationByHandle(folder, FileDispositionInfo, &disposition, sizeof disposition));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  CloseHandle(folder);
}

TEST_F(FileHandlesConformance, SecurityIsSetAndReadThroughTheHandle) {
  AccessList list;
  HANDLE folder = openEntry(kRoot + L"\\sub", READ_CONTROL | WRITE_DAC | WRITE_OWNER, kShareAll,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  ASSERT_NE(folder, INVALID_HANDLE_VALUE);
  ASSERT_EQ(SetSecurityInfo(folder, SE_FILE_OBJECT,
                            PROTECTED_DACL_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                OWNER_SECURITY_INFORMATION,
                            list.admins(), nullptr, list.acl(), nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  // Wine 8 answers success but keeps neither the owner nor the list of a
  // file's security set by handle, nor the protection of any list.
  if (conformance::runsUnderWine()) {
    CloseHandle(folder);
    GTEST_SKIP() << "Wine does not keep a file's security set by handle";
  }
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                            nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(EqualSid(owner, list.admins()));
  ASSERT_NE(dacl, nullptr);
  EXPECT_EQ(dacl->AceCount, 2);
  EXPECT_NE(static_cast<SECURITY_DESCRIPTOR*>(descriptor)->Control & SE_DACL_PROTECTED, 0);
  LocalFree(descriptor);
  CloseHandle(folder);
}

TEST_F(FileHandlesConformance, AFolderIsCreatedWithTheAccessListOfItsDescriptor) {
  AccessList list;
  SECURITY_DESCRIPTOR descriptor;
  ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, list.acl(), FALSE));
  ASSERT_TRUE(SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED));
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
  std::wstring made = kRoot + L"\\made";
  ASSERT_TRUE(CreateDirectoryW(made.c_str(), &attributes)) << GetLastError();
  HANDLE folder = pinFolder(made);
  ASSERT_NE(folder, INVALID_HANDLE_VALUE);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR read = nullptr;
  ASSERT_EQ(GetSecurityInfo(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &read),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr);
  EXPECT_EQ(dacl->AceCount, 2);
  // Wine 8 keeps the list given at creation but not its protection.
  if (!conformance::runsUnderWine()) {
    EXPECT_NE(static_cast<SECURITY_DESCRIPTOR*>(read)->Control & SE_DACL_PROTECTED, 0);
  }
  LocalFree(read);
  CloseHandle(folder);
}

// An owner may read and change the access list whatever the list grants.
TEST_F(FileHandlesConformance, AnOwnerKeepsReadControlAndWriteDac) {
  const std::string user = "S-1-5-21-7-7-7-1001";
  AccessList list;
  bool ran = conformance::asStandardUser(user, [] {});
  if (!ran) GTEST_SKIP() << "this side has no standard user to act as";
  // The folder grants SYSTEM and Administrators only; its owner is set later.
  HANDLE folder = openEntry(kRoot + L"\\sub", READ_CONTROL | WRITE_DAC | WRITE_OWNER, kShareAll,
                            FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_NE(folder, INVALID_HANDLE_VALUE);
  ASSERT_EQ(SetSecurityInfo(folder, SE_FILE_OBJECT, PROTECTED_DACL_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, list.acl(), nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  auto userOpens = [&](DWORD access) {
    bool opened = false;
    conformance::asStandardUser(user, [&] {
      HANDLE handle = openEntry(kRoot + L"\\sub", access, kShareAll, FILE_FLAG_BACKUP_SEMANTICS);
      opened = handle != INVALID_HANDLE_VALUE;
      if (opened) CloseHandle(handle);
    });
    return opened;
  };
  EXPECT_FALSE(userOpens(WRITE_DAC));
  std::vector<BYTE> userSid = {1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 7, 0, 0, 0, 7, 0, 0, 0, 7, 0, 0, 0, 0xE9, 3, 0, 0};
  ASSERT_EQ(SetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, userSid.data(), nullptr, nullptr,
                            nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(userOpens(READ_CONTROL | WRITE_DAC));
  EXPECT_FALSE(userOpens(FILE_LIST_DIRECTORY));
  CloseHandle(folder);
}

// An empty list, which a child takes so that it keeps only what it inherits.
TEST_F(FileHandlesConformance, AnEmptyListIsInitializedInPlace) {
  ACL acl;
  ASSERT_TRUE(InitializeAcl(&acl, sizeof acl, ACL_REVISION));
  EXPECT_EQ(acl.AceCount, 0);
  EXPECT_EQ(acl.AclSize, sizeof acl);
  EXPECT_FALSE(InitializeAcl(&acl, 4, ACL_REVISION));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  HANDLE file = openEntry(kRoot + L"\\sub\\inner.txt", READ_CONTROL | WRITE_DAC, kShareAll, FILE_FLAG_OPEN_REPARSE_POINT);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(SetSecurityInfo(file, SE_FILE_OBJECT, UNPROTECTED_DACL_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, &acl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(file);
}
