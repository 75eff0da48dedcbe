// SIDs, access lists, token queries and the tree reset as the ACL helpers and
// the token checks use them.
#include "Conformance.h"
#include "FileSecurityHelpers.h"

#include <aclapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

PSID wellKnown(BYTE count, DWORD first, DWORD second) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID sid = nullptr;
  EXPECT_TRUE(AllocateAndInitializeSid(&nt, count, first, second, 0, 0, 0, 0, 0, 0, &sid));
  return sid;
}

}  // namespace

TEST(SecurityConformance, WellKnownSidsCompareByValue) {
  PSID system = wellKnown(1, SECURITY_LOCAL_SYSTEM_RID, 0);
  PSID again = wellKnown(1, SECURITY_LOCAL_SYSTEM_RID, 0);
  PSID admins = wellKnown(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS);
  EXPECT_TRUE(EqualSid(system, again));
  EXPECT_FALSE(EqualSid(system, admins));
  EXPECT_EQ(GetLengthSid(system), 12u);
  EXPECT_EQ(GetLengthSid(admins), 16u);
  EXPECT_EQ(FreeSid(system), nullptr);
  EXPECT_EQ(FreeSid(again), nullptr);
  EXPECT_EQ(FreeSid(admins), nullptr);
}

TEST(SecurityConformance, EntriesBecomeAListInTheirOrder) {
  PSID system = wellKnown(1, SECURITY_LOCAL_SYSTEM_RID, 0);
  PSID users = wellKnown(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS);
  EXPLICIT_ACCESS_W entries[2] = {};
  PSID sids[2] = {system, users};
  for (int i = 0; i < 2; ++i) {
    entries[i].grfAccessPermissions = i == 0 ? GENERIC_ALL : GENERIC_READ | GENERIC_EXECUTE;
    entries[i].grfAccessMode = GRANT_ACCESS;
    entries[i].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entries[i].Trustee.TrusteeType = i == 0 ? TRUSTEE_IS_USER : TRUSTEE_IS_GROUP;
    entries[i].Trustee.ptstrName = static_cast<LPWSTR>(sids[i]);
  }
  PACL acl = nullptr;
  ASSERT_EQ(SetEntriesInAclW(2, entries, nullptr, &acl), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(acl, nullptr);
  EXPECT_EQ(acl->AceCount, 2);
  const auto* first = reinterpret_cast<const ACE_HEADER*>(acl + 1);
  EXPECT_EQ(first->AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_EQ(first->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE), OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
  EXPECT_TRUE(EqualSid(system, const_cast<DWORD*>(&reinterpret_cast<const ACCESS_ALLOWED_ACE*>(first)->SidStart)));
  EXPECT_EQ(LocalFree(acl), nullptr);
  FreeSid(system);
  FreeSid(users);
}

TEST(SecurityConformance, TokenUserIsAskedForItsSizeFirst) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD size = 0;
  EXPECT_FALSE(GetTokenInformation(token, TokenUser, nullptr, 0, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_GT(size, sizeof(TOKEN_USER));
  HGLOBAL buffer = GlobalAlloc(GMEM_ZEROINIT, size);
  ASSERT_NE(buffer, nullptr);
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer, size, &size));
  EXPECT_NE(GetLengthSid(static_cast<TOKEN_USER*>(buffer)->User.Sid), 0u);
  EXPECT_EQ(GlobalFree(buffer), nullptr);
  EXPECT_TRUE(CloseHandle(token));
}

TEST(SecurityConformance, ElevationAnswersAreFourBytes) {
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, GetCurrentProcessId());
  ASSERT_NE(process, nullptr);
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(process, TOKEN_QUERY, &token));
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  EXPECT_TRUE(GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size));
  EXPECT_EQ(size, 4u);
  TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
  EXPECT_TRUE(GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size));
  EXPECT_TRUE(type == TokenElevationTypeDefault || type == TokenElevationTypeFull || type == TokenElevationTypeLimited);
  EXPECT_TRUE(CloseHandle(token));
  EXPECT_TRUE(CloseHandle(process));
}

TEST(SecurityConformance, ATokenIsReadWithTokenQuery) {
  struct Case {
    DWORD access;
    DWORD error;  // 0: the answer comes back
  };
  const Case cases[] = {
      {TOKEN_ADJUST_PRIVILEGES, ERROR_ACCESS_DENIED},
      {GENERIC_EXECUTE, ERROR_ACCESS_DENIED},
      {TOKEN_QUERY, 0},
      {GENERIC_READ, 0},
      {GENERIC_ALL, 0},
      {MAXIMUM_ALLOWED, 0},
  };
  for (const Case& c : cases) {
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), c.access, &token)) << GetLastError();
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    SetLastError(0);
    BOOL answered = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    EXPECT_EQ(answered ? 0u : GetLastError(), c.error) << "access 0x" << std::hex << c.access;
    EXPECT_TRUE(CloseHandle(token));
  }
}

// The stand-in follows the documentation: the process handle needs (limited)
// query access. Wine opens the token through any handle of the process.
TEST(SecurityConformance, ATokenOpensThroughAProcessHandleOpenedForQueries) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentProcessId());
  ASSERT_NE(process, nullptr) << GetLastError();
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(process, TOKEN_QUERY, &token)) << "limited queries are enough: " << GetLastError();
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  EXPECT_TRUE(GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size)) << GetLastError();
  EXPECT_TRUE(CloseHandle(token));
  EXPECT_TRUE(CloseHandle(process));

  if (conformance::runsUnderWine()) GTEST_SKIP() << "Wine opens the token through a handle without query access";
  process = OpenProcess(SYNCHRONIZE, FALSE, GetCurrentProcessId());
  ASSERT_NE(process, nullptr) << GetLastError();
  token = nullptr;
  SetLastError(0);
  EXPECT_FALSE(OpenProcessToken(process, TOKEN_QUERY, &token));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  if (token) CloseHandle(token);
  EXPECT_TRUE(CloseHandle(process));
}

// Only the success is held here: Wine's reset answers 0 for any path, also a
// missing one, where Windows reports ERROR_FILE_NOT_FOUND as the stand-in does.
TEST(SecurityConformance, TreeResetOfAFolderSucceeds) {
  const std::wstring folder = L"C:\\conformance-security";
  conformance::seedFile(folder + L"\\a.txt", "a");
  conformance::PrivilegedList list;
  std::wstring name = folder;
  EXPECT_EQ(TreeResetNamedSecurityInfoW(&name[0], SE_FILE_OBJECT,
                                        PROTECTED_DACL_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, list.acl(), nullptr, FALSE, nullptr, ProgressInvokeNever, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  DeleteFileW((folder + L"\\a.txt").c_str());
  RemoveDirectoryW(folder.c_str());
}

namespace {

EXPLICIT_ACCESS_W entryFor(PSID sid, ACCESS_MODE mode, DWORD rights) {
  EXPLICIT_ACCESS_W entry = {};
  entry.grfAccessPermissions = rights;
  entry.grfAccessMode = mode;
  entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entry.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
  entry.Trustee.ptstrName = static_cast<LPWSTR>(sid);
  return entry;
}

}  // namespace

// The new list holds the entries that deny before those that allow. Wine 8
// keeps them in the order given; the stand-in follows the documentation.
TEST(SecurityConformance, EntriesThatDenyComeFirst) {
  if (conformance::runsUnderWine()) GTEST_SKIP() << "Wine keeps the entries in the order given";
  PSID users = wellKnown(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS);
  PSID system = wellKnown(1, SECURITY_LOCAL_SYSTEM_RID, 0);
  PSID admins = wellKnown(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS);
  EXPLICIT_ACCESS_W entries[3] = {entryFor(users, GRANT_ACCESS, GENERIC_READ),
                                  entryFor(system, DENY_ACCESS, GENERIC_WRITE),
                                  entryFor(admins, SET_ACCESS, GENERIC_ALL)};
  PACL acl = nullptr;
  ASSERT_EQ(SetEntriesInAclW(3, entries, nullptr, &acl), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(acl->AceCount, 3);
  const BYTE* at = reinterpret_cast<const BYTE*>(acl + 1);
  const BYTE expectedTypes[] = {ACCESS_DENIED_ACE_TYPE, ACCESS_ALLOWED_ACE_TYPE, ACCESS_ALLOWED_ACE_TYPE};
  PSID expectedSids[] = {system, users, admins};
  for (int i = 0; i < 3; ++i) {
    const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(at);
    EXPECT_EQ(ace->Header.AceType, expectedTypes[i]) << "entry " << i;
    EXPECT_TRUE(EqualSid(expectedSids[i], const_cast<DWORD*>(&ace->SidStart))) << "entry " << i;
    at += ace->Header.AceSize;
  }
  LocalFree(acl);
  FreeSid(users);
  FreeSid(system);
  FreeSid(admins);
}

TEST(SecurityConformance, EntriesOfNoKnownFormOrModeAreRefused) {
  PSID users = wellKnown(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS);
  EXPLICIT_ACCESS_W badMode = entryFor(users, static_cast<ACCESS_MODE>(77), GENERIC_READ);
  EXPLICIT_ACCESS_W unusedMode = entryFor(users, NOT_USED_ACCESS, GENERIC_READ);
  EXPLICIT_ACCESS_W badForm = entryFor(users, GRANT_ACCESS, GENERIC_READ);
  badForm.Trustee.TrusteeForm = TRUSTEE_BAD_FORM;
  EXPLICIT_ACCESS_W impersonating = entryFor(users, GRANT_ACCESS, GENERIC_READ);
  impersonating.Trustee.MultipleTrusteeOperation = TRUSTEE_IS_IMPERSONATE;
  for (EXPLICIT_ACCESS_W* entry : {&badMode, &unusedMode, &badForm, &impersonating}) {
    PACL acl = nullptr;
    EXPECT_EQ(SetEntriesInAclW(1, entry, nullptr, &acl), static_cast<DWORD>(ERROR_INVALID_PARAMETER))
        << "entry " << entry - &badMode;
  }
  FreeSid(users);
}

// No entries and no list to merge them into give no list: a NULL ACL, which
// as a DACL would let everyone in.
TEST(SecurityConformance, NoEntriesMakeNoList) {
  PACL acl = reinterpret_cast<PACL>(&acl);
  ASSERT_EQ(SetEntriesInAclW(0, nullptr, nullptr, &acl), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(acl, nullptr);
}

TEST(SecurityConformance, ASidHoldsUpToEightSubauthorities) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID authority = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 0, 0, 0, 0, 0, 0, 0, 0, 0, &authority));
  EXPECT_EQ(GetLengthSid(authority), 8u);
  FreeSid(authority);
  PSID deep = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 8, 1, 2, 3, 4, 5, 6, 7, 8, &deep));
  EXPECT_EQ(GetLengthSid(deep), 40u);
  FreeSid(deep);
  PSID tooDeep = nullptr;
  EXPECT_FALSE(AllocateAndInitializeSid(&nt, 9, 1, 2, 3, 4, 5, 6, 7, 8, &tooDeep));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SID));
}

TEST(SecurityConformance, ATokenOpensIntoAPlaceForItsHandle) {
  SetLastError(0);
  EXPECT_FALSE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOACCESS));
}

TEST(SecurityConformance, ListsAndDescriptorsTakeTheirRevisionsAndBits) {
  BYTE buffer[64];
  auto* acl = reinterpret_cast<PACL>(buffer);
  for (DWORD revision : {DWORD{ACL_REVISION}, DWORD{3}, DWORD{ACL_REVISION_DS}}) {
    EXPECT_TRUE(InitializeAcl(acl, sizeof buffer, revision)) << "revision " << revision;
    EXPECT_EQ(acl->AclRevision, revision);
  }
  for (DWORD revision : {1u, 5u}) {
    EXPECT_FALSE(InitializeAcl(acl, sizeof buffer, revision));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "revision " << revision;
  }
  // The size is held in 16 bits.
  EXPECT_FALSE(InitializeAcl(acl, 0x10000, ACL_REVISION));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  SECURITY_DESCRIPTOR descriptor;
  EXPECT_FALSE(InitializeSecurityDescriptor(&descriptor, 2));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_REVISION));
  ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
  // The presence of a DACL is set with the DACL, not as a control bit.
  EXPECT_FALSE(SetSecurityDescriptorControl(&descriptor, SE_DACL_PRESENT, SE_DACL_PRESENT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED));
}

// Windows refuses an information class it does not know with
// ERROR_INVALID_PARAMETER, as the stand-in does; Wine 8 answers
// ERROR_INVALID_FUNCTION.
TEST(SecurityConformance, ATokenAnswersNoClassOutsideTheList) {
  if (conformance::runsUnderWine()) GTEST_SKIP() << "Wine refuses an unknown class with ERROR_INVALID_FUNCTION";
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  for (int informationClass : {0, static_cast<int>(MaxTokenInfoClass), 1000}) {
    BYTE buffer[64];
    DWORD size = 0;
    SetLastError(0);
    EXPECT_FALSE(GetTokenInformation(token, static_cast<TOKEN_INFORMATION_CLASS>(informationClass), buffer,
                                     sizeof buffer, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "class " << informationClass;
  }
  CloseHandle(token);
}

// The parts handed out point into the descriptor, which the caller must
// take to free them; a part not asked for is null. The documentation asks
// for the descriptor whenever a part is asked for; Wine 8 hands out parts
// without it (and refuses only a call that asks for nothing at all).
TEST(SecurityConformance, SecurityIsReadIntoADescriptorTheCallerFrees) {
  const std::wstring path = L"C:\\conformance-security-read.txt";
  conformance::seedFile(path, "a");
  HANDLE file = CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                            nullptr),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  PSID owner = nullptr;
  if (!conformance::runsUnderWine()) {
    EXPECT_EQ(GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                              nullptr),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  PACL dacl = reinterpret_cast<PACL>(&owner);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, &dacl, nullptr,
                            &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_NE(owner, nullptr);
  EXPECT_EQ(dacl, nullptr);
  LocalFree(descriptor);
  CloseHandle(file);
  DeleteFileW(path.c_str());
}

TEST(SecurityConformance, WellKnownSidsAreBuiltWithoutADomain) {
  struct Case {
    WELL_KNOWN_SID_TYPE type;
    BYTE authority;
    std::vector<DWORD> subAuthorities;
  } cases[] = {
      {WinNullSid, 0, {0}},
      {WinWorldSid, 1, {0}},
      {WinLocalSid, 2, {0}},
      {WinCreatorOwnerSid, 3, {0}},
      {WinCreatorGroupSid, 3, {1}},
      {WinNtAuthoritySid, 5, {}},
      {WinNetworkSid, 5, {2}},
      {WinInteractiveSid, 5, {4}},
      {WinAuthenticatedUserSid, 5, {11}},
      {WinLocalSystemSid, 5, {18}},
      {WinLocalServiceSid, 5, {19}},
      {WinNetworkServiceSid, 5, {20}},
      {WinBuiltinDomainSid, 5, {32}},
      {WinBuiltinAdministratorsSid, 5, {32, 544}},
      {WinBuiltinUsersSid, 5, {32, 545}},
      {WinBuiltinGuestsSid, 5, {32, 546}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    BYTE sid[SECURITY_MAX_SID_SIZE] = {};
    DWORD size = sizeof sid;
    ASSERT_TRUE(CreateWellKnownSid(c.type, nullptr, sid, &size)) << GetLastError();
    DWORD expected = static_cast<DWORD>(8 + 4 * c.subAuthorities.size());
    EXPECT_EQ(size, expected);
    EXPECT_EQ(GetLengthSid(sid), expected);
    EXPECT_EQ(sid[1], c.subAuthorities.size());
    EXPECT_EQ(sid[7], c.authority);
    for (size_t i = 0; i < c.subAuthorities.size(); ++i) {
      DWORD value;
      std::memcpy(&value, sid + 8 + 4 * i, 4);
      EXPECT_EQ(value, c.subAuthorities[i]);
    }
  }
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof sid;
  EXPECT_FALSE(CreateWellKnownSid(static_cast<WELL_KNOWN_SID_TYPE>(5000), nullptr, sid, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Only the parts asked for are set; a group or SACL passed beside them is not read.
TEST(SecurityConformance, SecurityIsSetOnlyForThePartsAskedFor) {
  const std::wstring path = L"C:\\conformance-security-set.txt";
  conformance::seedFile(path, "a");
  HANDLE file = CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  conformance::PrivilegedList list;
  ACL empty;
  ASSERT_TRUE(InitializeAcl(&empty, sizeof empty, ACL_REVISION));
  EXPECT_EQ(SetSecurityInfo(file, SE_FILE_OBJECT, UNPROTECTED_DACL_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            nullptr, list.admins(), list.acl(), &empty),
            static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(file);
  DeleteFileW(path.c_str());
}
