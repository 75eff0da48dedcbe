// The object manager's model of an agent's namespace, beyond what the
// conformance suite can show under Wine.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "testctl.h"

#include <sddl.h>

using testing::ElementsAre;

namespace {

const char kAlias[] = "agent.alias";

HANDLE localSystemBoundary(const char* name) {
  HANDLE boundary = CreateBoundaryDescriptorA(name, 0);
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof(sid);
  CreateWellKnownSid(WinLocalSystemSid, nullptr, sid, &size);
  AddSIDToBoundaryDescriptor(&boundary, sid);
  return boundary;
}

TEST(ObjectManager, AddingASidRetiresTheOldDescriptorHandle) {
  HANDLE boundary = CreateBoundaryDescriptorA("b", 0);
  HANDLE before = boundary;
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof(sid);
  ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, sid, &size));
  ASSERT_TRUE(AddSIDToBoundaryDescriptor(&boundary, sid));
  EXPECT_NE(boundary, before);
  EXPECT_FALSE(AddSIDToBoundaryDescriptor(&before, sid)) << "a copy of the old handle is stale";
  EXPECT_EQ(OpenPrivateNamespaceA(before, "b"), nullptr);
  DeleteBoundaryDescriptor(before);
  EXPECT_EQ(testctl::openBoundaries(), 1u) << "deleting the stale handle leaks the live one";
  DeleteBoundaryDescriptor(boundary);
  EXPECT_EQ(testctl::openBoundaries(), 0u);
}

TEST(ObjectManager, AnEventResolvesOnlyWhileItsNamespaceIsOpen) {
  testctl::seedNamespace({kAlias, {"S-1-5-18"}, kAlias, {"\\start", "done"}});
  HANDLE boundary = localSystemBoundary(kAlias);
  EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, "agent.alias\\done"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  HANDLE space = OpenPrivateNamespaceA(boundary, kAlias);
  ASSERT_NE(space, nullptr);
  HANDLE event = OpenEventA(EVENT_ALL_ACCESS, FALSE, "agent.alias\\done");
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, "agent.alias\\Done"), nullptr) << "names compare case-sensitively";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  HANDLE backslashed = OpenEventA(EVENT_ALL_ACCESS, FALSE, "agent.alias\\\\start");
  EXPECT_NE(backslashed, nullptr) << "everything after the alias's backslash is the event's name";
  EXPECT_TRUE(ClosePrivateNamespace(space, 0));

  EXPECT_TRUE(SetEvent(event)) << "an opened event outlives the namespace handle";
  EXPECT_THAT(testctl::signalledEvents(), ElementsAre("agent.alias\\done"));
  EXPECT_EQ(testctl::openEventHandles(), 2u);
  EXPECT_TRUE(CloseHandle(event));
  EXPECT_TRUE(CloseHandle(backslashed));
  EXPECT_FALSE(SetEvent(event));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(testctl::openEventHandles(), 0u);
  EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, "agent.alias\\done"), nullptr) << "closed again";
  DeleteBoundaryDescriptor(boundary);
}

TEST(ObjectManager, AFailedCloseLeavesTheHandleOpen) {
  testctl::seedNamespace({kAlias, {"S-1-5-18"}, kAlias, {"e"}});
  HANDLE boundary = localSystemBoundary(kAlias);
  HANDLE space = OpenPrivateNamespaceA(boundary, kAlias);
  HANDLE event = OpenEventA(EVENT_ALL_ACCESS, FALSE, "agent.alias\\e");
  testctl::armFault("CloseHandle", 1, ERROR_INVALID_HANDLE);
  testctl::armFault("ClosePrivateNamespace", 1, ERROR_ACCESS_DENIED);
  EXPECT_FALSE(CloseHandle(event));
  EXPECT_FALSE(ClosePrivateNamespace(space, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(testctl::openEventHandles(), 1u);
  EXPECT_EQ(testctl::openNamespaces(), 1u);
  EXPECT_TRUE(CloseHandle(event));
  EXPECT_TRUE(ClosePrivateNamespace(space, 0));
  DeleteBoundaryDescriptor(boundary);
}

TEST(ObjectManager, ACreatedNamespaceKeepsItsSddlAndRefusesADescriptorOfUnknownOrigin) {
  HANDLE boundary = localSystemBoundary("made");
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;GA;;;SY)", SDDL_REVISION_1, &descriptor,
                                                                   nullptr));
  EXPECT_EQ(testctl::liveLocalBlocks(), 1u);
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  HANDLE space = CreatePrivateNamespaceA(&attributes, boundary, "made");
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(testctl::namespaceRequests().back().sddl, L"D:P(A;;GA;;;SY)");
  EXPECT_EQ(LocalFree(descriptor), nullptr);
  EXPECT_EQ(LocalFree(descriptor), descriptor) << "a block frees once";
  EXPECT_EQ(testctl::liveLocalBlocks(), 0u);

  BYTE stray[16] = {};
  SECURITY_ATTRIBUTES strayAttributes{sizeof(strayAttributes), stray, FALSE};
  EXPECT_EQ(CreatePrivateNamespaceA(&strayAttributes, boundary, "other"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SECURITY_DESCR));
  EXPECT_TRUE(ClosePrivateNamespace(space, PRIVATE_NAMESPACE_FLAG_DESTROY));
  EXPECT_FALSE(testctl::namespaceExists("made"));
  DeleteBoundaryDescriptor(boundary);
}

}  // namespace
