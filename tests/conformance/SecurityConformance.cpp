// SIDs, access lists, token queries and the tree reset as the ACL helpers and
// the token checks use them.
#include "Conformance.h"
#include "FileSecurityHelpers.h"

#include <aclapi.h>

#include <gtest/gtest.h>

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

// The rights granted at open are checked by the calls that use the handle.
TEST(SecurityConformance, TokensNeedTheRightsTheirCallsUse) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE, &token));
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  EXPECT_FALSE(GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(CloseHandle(token));

  // Windows documents that the process handle needs
  // PROCESS_QUERY_LIMITED_INFORMATION; Wine opens the token all the same.
  if (conformance::runsUnderWine()) return;
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, GetCurrentProcessId());
  ASSERT_NE(process, nullptr);
  token = nullptr;
  EXPECT_FALSE(OpenProcessToken(process, TOKEN_QUERY, &token));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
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
