// The computer name and the lookup of its account: the buffer protocols the
// device-detail road relies on, and the machine SID they give.
#include "Conformance.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <vector>

TEST(AccountsConformance, ComputerNameReportsTheSizeItNeeds) {
  WCHAR small[1] = {};
  DWORD size = 1;
  EXPECT_FALSE(GetComputerNameW(small, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  DWORD needed = size;
  EXPECT_GT(needed, 1u) << "the size with the terminating null";

  WCHAR name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  size = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(GetComputerNameW(name, &size));
  EXPECT_EQ(size, needed - 1) << "the length without the null";
  EXPECT_EQ(std::wcslen(name), size);
}

TEST(AccountsConformance, ComputerAccountGivesTheMachineSidAfterAShortBuffer) {
  WCHAR name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD nameSize = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(GetComputerNameW(name, &nameSize));

  DWORD sidSize = 0;
  DWORD domainSize = 0;
  SID_NAME_USE use = SidTypeUnknown;
  EXPECT_FALSE(LookupAccountNameW(nullptr, name, nullptr, &sidSize, nullptr, &domainSize, &use));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_GE(sidSize, 8u);
  ASSERT_LE(sidSize, static_cast<DWORD>(SECURITY_MAX_SID_SIZE));
  ASSERT_GT(domainSize, 1u) << "the domain size counts the terminating null";

  std::vector<BYTE> sid(sidSize, 0);
  std::vector<WCHAR> domain(domainSize, L'\0');
  DWORD domainCapacity = domainSize;
  ASSERT_TRUE(LookupAccountNameW(nullptr, name, sid.data(), &sidSize, domain.data(), &domainSize, &use))
      << GetLastError();
  EXPECT_EQ(std::wcslen(domain.data()), domainCapacity - 1);
  EXPECT_TRUE(IsValidSid(sid.data()));
  EXPECT_EQ(use, SidTypeDomain);
  // S-1-5-21-...: the machine SID of the computer's own domain.
  EXPECT_EQ(sid[0], 1);
  EXPECT_EQ(sid[7], 5);
  EXPECT_EQ(sid[8], 21);
  EXPECT_EQ(sid.size(), 8u + 4u * sid[1]);
}

TEST(AccountsConformance, ASidOfAnotherRevisionIsNotValid) {
  BYTE sid[16] = {2, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
  EXPECT_FALSE(IsValidSid(sid));
  sid[0] = 1;
  EXPECT_TRUE(IsValidSid(sid));
}
