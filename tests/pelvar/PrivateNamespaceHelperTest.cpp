#include "PrivateNamespaceHelper.h"

#include "PelvarTest.h"

#include <gmock/gmock.h>

#include <memory>

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace {

using Lines = std::vector<std::string>;

const char kAlias[] = "com.brenvok.halvesse.ludric.3";
const char kLocalSystem[] = "S-1-5-18";
const wchar_t kSddl[] = L"D:P(A;OICI;GA;;;SY)";

// A module agent that is running: its namespace under the module's boundary.
void seedAgentNamespace() { testctl::seedNamespace({kAlias, {kLocalSystem}, kAlias, {}}); }

struct HelperCase {
  const char* name;
  int openExisting;
  bool agentNamespace;  // the namespace exists before the helper is built
  const char* faultedCall;
  DWORD faultError;
  bool ok;
  Lines constructionLines;
  Lines deletionLines;
  std::vector<ULONG> closeFlags;  // of the ClosePrivateNamespace calls
  size_t namespacesLeftOpen;      // only a close that failed leaves one
  size_t namespaceCalls;          // opens and creates the system was asked for
};

void PrintTo(const HelperCase& c, std::ostream* os) { *os << c.name; }

class HelperRoad : public PelvarTest, public testing::WithParamInterface<HelperCase> {};

TEST_P(HelperRoad, LinesResultAndWhatIsReleased) {
  const HelperCase& c = GetParam();
  if (c.agentNamespace) seedAgentNamespace();
  if (c.faultedCall) testctl::armFault(c.faultedCall, 1, c.faultError);

  bool ok = !c.ok;
  auto helper = std::make_unique<CPrivateNamespaceHelper>(c.openExisting, 3, session_, ok);
  EXPECT_EQ(ok, c.ok);
  EXPECT_THAT(lines(), ElementsAreArray(c.constructionLines));
  EXPECT_EQ(testctl::namespaceRequests().size(), c.namespaceCalls);
  EXPECT_EQ(testctl::liveLocalBlocks(), 0u) << "the descriptor is freed on every road";
  if (c.openExisting == 0 && !c.ok) {
    EXPECT_EQ(testctl::openBoundaries(), 0u) << "a failed create releases everything at once";
    EXPECT_EQ(testctl::openNamespaces(), 0u);
  }

  helper.reset();
  Lines expected = c.constructionLines;
  expected.insert(expected.end(), c.deletionLines.begin(), c.deletionLines.end());
  EXPECT_THAT(lines(), ElementsAreArray(expected));
  std::vector<ULONG> flags;
  for (const auto& close : testctl::namespaceCloses()) {
    EXPECT_EQ(close.alias, kAlias);
    flags.push_back(close.flags);
  }
  EXPECT_THAT(flags, ElementsAreArray(c.closeFlags));
  EXPECT_EQ(testctl::openBoundaries(), 0u) << "the boundary goes even when the close fails";
  EXPECT_EQ(testctl::openNamespaces(), c.namespacesLeftOpen);
  EXPECT_EQ(testctl::liveLocalBlocks(), 0u);
}

const char kOpenFailed[] = "CPrivateNamespaceHelper::openPrivateNamespace failed";
const char kBoundaryFailed[] = "createPrivateNamespaceBoundary failed";
const char kCreateFailed[] = "CPrivateNamespaceHelper::createPrivateNamespace failed";

INSTANTIATE_TEST_SUITE_P(
    Cases, HelperRoad,
    testing::Values(
        HelperCase{"open_ok", 1, true, nullptr, 0, true, {}, {}, {0}, 0, 1},
        HelperCase{"open_not_found",
                   1,
                   false,
                   nullptr,
                   0,
                   false,
                   {"[CPrivateNamespaceHelper::openPrivateNamespace] ::OpenPrivateNamespaceA returned 2", kOpenFailed},
                   {},
                   {},
                   0, 1},
        HelperCase{"open_boundary_fails",
                   1,
                   true,
                   "CreateBoundaryDescriptorA",
                   ERROR_NOT_ENOUGH_MEMORY,
                   false,
                   {"[CPrivateNamespaceHelper::createPrivateNamespaceBoundary] ::CreateBoundaryDescriptorA returned 8",
                    kBoundaryFailed, kOpenFailed},
                   {},
                   {},
                   0, 0},
        HelperCase{"open_sid_build_fails",
                   1,
                   true,
                   "CreateWellKnownSid",
                   ERROR_INVALID_PARAMETER,
                   false,
                   {"[CPrivateNamespaceHelper::createPrivateNamespaceBoundary] ::CreateWellKnownSid returned 87",
                    kBoundaryFailed, kOpenFailed},
                   {},
                   {},
                   0, 0},
        HelperCase{"open_sid_add_fails",
                   1,
                   true,
                   "AddSIDToBoundaryDescriptor",
                   ERROR_NOT_ENOUGH_MEMORY,
                   false,
                   {"[CPrivateNamespaceHelper::createPrivateNamespaceBoundary] ::AddSIDToBoundaryDescriptor returned 8",
                    kBoundaryFailed, kOpenFailed},
                   {},
                   {},
                   0, 0},
        HelperCase{"close_fails",
                   1,
                   true,
                   "ClosePrivateNamespace",
                   ERROR_INVALID_HANDLE,
                   true,
                   {},
                   {"[CPrivateNamespaceHelper::closePrivateNamespace] ::ClosePrivateNamespace returned 6"},
                   {0},
                   1, 1},
        HelperCase{"create_ok", 0, false, nullptr, 0, true, {}, {}, {PRIVATE_NAMESPACE_FLAG_DESTROY}, 0, 1},
        HelperCase{"create_conversion_fails",
                   0,
                   false,
                   "ConvertStringSecurityDescriptorToSecurityDescriptorW",
                   ERROR_NOT_ENOUGH_MEMORY,
                   false,
                   {"[CPrivateNamespaceHelper::BuildLocalSystemSecurityDesc] "
                    "::ConvertStringSecurityDescriptorToSecurityDescriptor returned 8",
                    "CPrivateNamespaceHelper::BuildLocalSystemSecurityDesc failed", kCreateFailed},
                   {},
                   {},
                   0, 0},
        HelperCase{"create_exists",
                   0,
                   true,
                   nullptr,
                   0,
                   false,
                   {"[CPrivateNamespaceHelper::createPrivateNamespace] ::CreatePrivateNamespaceA returned 183",
                    kCreateFailed},
                   {},
                   {},
                   0, 1},
        HelperCase{"create_boundary_fails",
                   0,
                   false,
                   "AddSIDToBoundaryDescriptor",
                   ERROR_NOT_ENOUGH_MEMORY,
                   false,
                   {"[CPrivateNamespaceHelper::createPrivateNamespaceBoundary] ::AddSIDToBoundaryDescriptor returned 8",
                    kBoundaryFailed, kCreateFailed},
                   {},
                   {},
                   0, 0},
        HelperCase{"destroy_fails",
                   0,
                   false,
                   "ClosePrivateNamespace",
                   ERROR_ACCESS_DENIED,
                   true,
                   {},
                   {"[CPrivateNamespaceHelper::destroyPrivateNamespace] ::ClosePrivateNamespace returned 5"},
                   {PRIVATE_NAMESPACE_FLAG_DESTROY},
                   1, 1}),
    [](const testing::TestParamInfo<HelperCase>& info) { return std::string(info.param.name); });

class PrivateNamespaceHelperTest : public PelvarTest {};

TEST_F(PrivateNamespaceHelperTest, TheModuleObjectNameIsThePrefixAndTheDecimalId) {
  EXPECT_EQ(CPrivateNamespaceHelper::makeModuleObjectName(0), "com.brenvok.halvesse.ludric.0");
  EXPECT_EQ(CPrivateNamespaceHelper::makeModuleObjectName(4), "com.brenvok.halvesse.ludric.4");
  EXPECT_EQ(CPrivateNamespaceHelper::makeModuleObjectName(-1), "com.brenvok.halvesse.ludric.-1");
  EXPECT_EQ(CPrivateNamespaceHelper::makeModuleObjectName(12), "com.brenvok.halvesse.ludric.12");
}

// What the system got: a boundary named after the module holding only the
// LocalSystem SID, and the same name as alias.
TEST_F(PrivateNamespaceHelperTest, TheOpenGetsTheModulesBoundaryAndAlias) {
  for (int id : {0, 4, -1}) {
    SCOPED_TRACE(id);
    testctl::reset();
    session_ = testctl::openSession();
    std::string name = CPrivateNamespaceHelper::makeModuleObjectName(id);
    testctl::seedNamespace({name, {kLocalSystem}, name, {}});
    bool ok = false;
    { CPrivateNamespaceHelper helper(1, id, session_, ok); }
    EXPECT_TRUE(ok);
    ASSERT_EQ(testctl::namespaceRequests().size(), 1u);
    const auto& request = testctl::namespaceRequests()[0];
    EXPECT_EQ(request.call, "OpenPrivateNamespaceA");
    EXPECT_EQ(request.boundaryName, name);
    EXPECT_THAT(request.sids, ElementsAre(kLocalSystem));
    EXPECT_EQ(request.alias, name);
  }
}

TEST_F(PrivateNamespaceHelperTest, ANamespaceUnderAnotherBoundaryIsNotOpened) {
  struct Case {
    testctl::NamespaceSeed seed;
  } cases[] = {
      {{"com.brenvok.halvesse.ludric.3", {"S-1-1-0"}, kAlias, {}}},
      {{"com.brenvok.halvesse.ludric.3", {kLocalSystem, "S-1-1-0"}, kAlias, {}}},
      {{"com.brenvok.halvesse.ludric.30", {kLocalSystem}, kAlias, {}}},
      {{kAlias, {kLocalSystem}, "com.brenvok.halvesse.ludric.2", {}}},
  };
  for (const auto& c : cases) {
    testctl::reset();
    session_ = testctl::openSession();
    testctl::seedNamespace(c.seed);
    bool ok = true;
    { CPrivateNamespaceHelper helper(1, 3, session_, ok); }
    EXPECT_FALSE(ok) << c.seed.boundaryName << " / " << c.seed.alias;
    EXPECT_THAT(testctl::namespaceCloses(), IsEmpty());
  }
}

TEST_F(PrivateNamespaceHelperTest, ACreatedNamespaceCarriesTheLocalSystemDescriptorAndIsDestroyed) {
  bool ok = false;
  auto helper = std::make_unique<CPrivateNamespaceHelper>(0, 3, session_, ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(testctl::namespaceRequests().size(), 1u);
  const auto& request = testctl::namespaceRequests()[0];
  EXPECT_EQ(request.call, "CreatePrivateNamespaceA");
  EXPECT_EQ(request.boundaryName, kAlias);
  EXPECT_THAT(request.sids, ElementsAre(kLocalSystem));
  EXPECT_EQ(request.alias, kAlias);
  EXPECT_EQ(request.sddl, kSddl);
  EXPECT_TRUE(testctl::namespaceExists(kAlias));

  helper.reset();
  EXPECT_FALSE(testctl::namespaceExists(kAlias)) << "the creator destroys what it made";
  EXPECT_THAT(lines(), IsEmpty());
}

TEST_F(PrivateNamespaceHelperTest, AnOpenedNamespaceOutlivesTheHelper) {
  seedAgentNamespace();
  bool ok = false;
  { CPrivateNamespaceHelper helper(1, 3, session_, ok); }
  EXPECT_TRUE(ok);
  EXPECT_TRUE(testctl::namespaceExists(kAlias)) << "the agent's namespace is only closed";
}

}  // namespace
