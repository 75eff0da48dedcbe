// Object manager: well-known SIDs, security descriptors from SDDL, private
// namespaces with their boundary descriptors, and events named through them.
#include "Conformance.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <cstring>
#include <string>

namespace {

const BYTE kLocalSystemSid[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};

TEST(ObjectManagerConformance, TheLocalSystemSidIsTwelveBytesAndAShortBufferGives122) {
  BYTE sid[SECURITY_MAX_SID_SIZE] = {};
  DWORD size = sizeof(sid);
  ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, sid, &size)) << GetLastError();
  EXPECT_EQ(size, sizeof(kLocalSystemSid)) << "the size comes back as the bytes used";
  EXPECT_EQ(std::memcmp(sid, kLocalSystemSid, sizeof(kLocalSystemSid)), 0);

  size = 8;
  SetLastError(0);
  EXPECT_FALSE(CreateWellKnownSid(WinLocalSystemSid, nullptr, sid, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, sizeof(kLocalSystemSid)) << "a short buffer is told the size it needs";
}

TEST(ObjectManagerConformance, SddlConvertsAtRevisionOneIntoALocalBlock) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(
      ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;GA;;;SY)", SDDL_REVISION_1, &descriptor, nullptr))
      << GetLastError();
  EXPECT_NE(descriptor, nullptr);
  EXPECT_EQ(LocalFree(descriptor), nullptr) << "LocalFree gives null for a freed block";

  descriptor = nullptr;
  SetLastError(0);
  EXPECT_FALSE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;GA;;;SY)", 2, &descriptor, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_REVISION));
  EXPECT_EQ(descriptor, nullptr);
}

TEST(ObjectManagerConformance, ANamespacedEventNameNeedsAnOpenNamespace) {
  SetLastError(0);
  EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, "conformance.no.such.alias\\event"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  SetLastError(0);
  EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, "conformance.no.such.event"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

class PrivateNamespaceConformance : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* reason = conformance::privateNamespacesUnavailable()) GTEST_SKIP() << reason;
  }

  // A boundary named `name` holding the LocalSystem SID.
  static HANDLE localSystemBoundary(const char* name) {
    HANDLE boundary = CreateBoundaryDescriptorA(name, 0);
    EXPECT_NE(boundary, nullptr) << GetLastError();
    BYTE sid[SECURITY_MAX_SID_SIZE] = {};
    DWORD size = sizeof(sid);
    EXPECT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, sid, &size));
    EXPECT_TRUE(AddSIDToBoundaryDescriptor(&boundary, sid)) << GetLastError();
    return boundary;
  }
};

TEST_F(PrivateNamespaceConformance, CreateOpenAndDestroy) {
  const char* alias = "conformance.namespace";
  HANDLE boundary = localSystemBoundary(alias);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(
      ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;GA;;;SY)", SDDL_REVISION_1, &descriptor, nullptr));
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  HANDLE created = CreatePrivateNamespaceA(&attributes, boundary, alias);
  ASSERT_NE(created, nullptr) << GetLastError();

  SetLastError(0);
  EXPECT_EQ(CreatePrivateNamespaceA(&attributes, boundary, alias), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  LocalFree(descriptor);

  HANDLE opened = OpenPrivateNamespaceA(boundary, alias);
  EXPECT_NE(opened, nullptr) << GetLastError();
  SetLastError(0);
  EXPECT_EQ(OpenPrivateNamespaceA(boundary, "conformance.other.alias"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  SetLastError(0);
  EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, "conformance.namespace\\no-such-event"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << "the alias resolves, the event is missing";

  if (opened) {
    EXPECT_TRUE(ClosePrivateNamespace(opened, 0));
  }
  EXPECT_TRUE(ClosePrivateNamespace(created, PRIVATE_NAMESPACE_FLAG_DESTROY));
  SetLastError(0);
  EXPECT_EQ(OpenPrivateNamespaceA(boundary, alias), nullptr) << "a destroyed namespace cannot be opened";
  DeleteBoundaryDescriptor(boundary);
}

TEST_F(PrivateNamespaceConformance, ABoundaryWithoutTheSidDoesNotOpenTheNamespace) {
  const char* alias = "conformance.namespace.sid";
  HANDLE boundary = localSystemBoundary(alias);
  HANDLE created = CreatePrivateNamespaceA(nullptr, boundary, alias);
  ASSERT_NE(created, nullptr) << GetLastError();

  HANDLE bare = CreateBoundaryDescriptorA(alias, 0);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(OpenPrivateNamespaceA(bare, alias), nullptr);

  ClosePrivateNamespace(created, PRIVATE_NAMESPACE_FLAG_DESTROY);
  DeleteBoundaryDescriptor(bare);
  DeleteBoundaryDescriptor(boundary);
}

}  // namespace
