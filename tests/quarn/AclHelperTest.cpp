// SetACLPrivileged and SetACLPrivilegedOnly on the simulated disks: the DACL
// and owners they leave, the trees they refuse, and each failure on its way.
#include "vpn/Common/Utility/ACLHelper.h"

#include "logging/LoggerScope.h"
#include "tests/quarn/FolderTestSupport.h"
#include "tests/quarn/QuarnTest.h"

#include <aclapi.h>

#include <gmock/gmock.h>

#include <functional>
#include <memory>

using foldertest::kStatusAccessDenied;

using testctl::AccessEntry;
using testctl::PathSecurity;
using testing::ElementsAreArray;
using testing::HasSubstr;

namespace {

const std::string kSystem = "S-1-5-18";
const std::string kAdmins = "S-1-5-32-544";
const std::string kUsers = "S-1-5-32-545";
const std::string kSomeone = "S-1-5-21-7-7-7-1001";

enum class Function { Privileged, PrivilegedOnly };

bool callFunction(Function function, const std::wstring& folder) {
  return function == Function::Privileged ? SetACLPrivileged(folder) : SetACLPrivilegedOnly(folder);
}

std::vector<AccessEntry> rootEntries(Function function) {
  std::vector<AccessEntry> entries = {{kSystem, GENERIC_ALL, 3, false}, {kAdmins, GENERIC_ALL, 3, false}};
  if (function == Function::Privileged) entries.push_back({kUsers, GENERIC_READ | GENERIC_EXECUTE, 3, false});
  return entries;
}

std::vector<AccessEntry> inheritedEntries(Function function, bool folder) {
  std::vector<AccessEntry> entries;
  for (AccessEntry entry : rootEntries(function)) {
    entry.inherited = true;
    entry.inheritance = folder ? 3 : 0;
    entries.push_back(entry);
  }
  return entries;
}

PathSecurity explicitSecurity() { return {kSomeone, {{"S-1-1-0", 0x1F01FF, 0, false}}, false}; }

// A tree C:\Tree\sub\file.txt plus C:\Tree\top.txt, each with an explicit entry
// and an owner of its own; C:\Outside is a tree beside it.
void seedOutside() {
  testctl::writeFile(L"C:\\Outside\\kept.txt", "k");
  for (const wchar_t* path : {L"C:\\Outside", L"C:\\Outside\\kept.txt"}) testctl::setSecurity(path, explicitSecurity());
}

void seedTree() {
  seedOutside();
  testctl::writeFile(L"C:\\Tree\\top.txt", "t");
  testctl::writeFile(L"C:\\Tree\\sub\\file.txt", "f");
  for (const wchar_t* path : {L"C:\\Tree", L"C:\\Tree\\top.txt", L"C:\\Tree\\sub", L"C:\\Tree\\sub\\file.txt"})
    testctl::setSecurity(path, explicitSecurity());
}

void expectUnchanged(const std::wstring& path) {
  SCOPED_TRACE(testctl::sandboxPath(path));
  PathSecurity now = testctl::security(path);
  EXPECT_EQ(now.owner, kSomeone);
  EXPECT_THAT(now.dacl, ElementsAreArray(explicitSecurity().dacl));
  EXPECT_FALSE(now.protectedDacl);
}

class AclHelper : public testing::Test {
 protected:
  void SetUp() override { scope_ = std::make_unique<CLoggerScope>(&scopeResult_, sink_ = new CapturingLogger); }
  void TearDown() override { scope_.reset(); }

  bool anyLineHas(const std::string& part) {
    for (const std::string& line : sink_->texts())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  CapturingLogger* sink_ = nullptr;
  int scopeResult_ = -1;
  std::unique_ptr<CLoggerScope> scope_;
};

}  // namespace

TEST_F(AclHelper, ResetsPlainTreesAndRefusesEverythingElse) {
  struct Case {
    const char* label;
    std::function<void()> seed;
    std::wstring folder;
    bool accepted;
    const char* refusal;  // a part of the refusing line
  };
  const Case cases[] = {
      {"tree with explicit entries", seedTree, L"C:\\Tree", true, nullptr},
      {"new folder",
       [] {
         seedOutside();
         testctl::makeDirectory(L"C:\\Tree");
       }, L"C:\\Tree", true, nullptr},
      {"file", seedTree, L"C:\\Tree\\top.txt", false, "\"C:\\Tree\\top.txt\" is not a valid directory"},
      {"missing", seedTree, L"C:\\Tree\\none", false, "\"C:\\Tree\\none\" is not a valid directory"},
      {"empty", seedTree, L"", false, "\"\" is not a valid directory"},
      {"junction on top",
       [] {
         seedTree();
         testctl::makeLink(L"C:\\Top", L"C:\\Outside");
       },
       L"C:\\Top", false, "\"C:\\Top\" is not a valid directory"},
      {"link three levels down",
       [] {
         seedTree();
         testctl::makeLink(L"C:\\Tree\\sub\\deeper\\link", L"C:\\Outside");
       },
       L"C:\\Tree", false, "\"C:\\Tree\" holds a reparse point: \"C:\\Tree\\sub\\deeper\\link\""},
  };
  for (Function function : {Function::Privileged, Function::PrivilegedOnly}) {
    for (bool localSystem : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + (function == Function::Privileged ? ", Privileged" : ", PrivilegedOnly") +
                     (localSystem ? ", as SYSTEM" : ", as an administrator"));
        testctl::reset();
        if (localSystem) testctl::setProcessToken({kSystem, true, TokenElevationTypeDefault});
        c.seed();
        size_t linesBefore = sink_->texts().size();

        EXPECT_EQ(callFunction(function, c.folder), c.accepted);

        expectUnchanged(L"C:\\Outside");
        expectUnchanged(L"C:\\Outside\\kept.txt");
        if (!c.accepted) {
          EXPECT_TRUE(testctl::securitySets().empty());
          EXPECT_TRUE(anyLineHas(c.refusal)) << c.refusal;
          EXPECT_EQ(sink_->texts().size(), linesBefore + 1);
          EXPECT_EQ(sink_->lines().back().level, 'E');
          if (testctl::pathExists(L"C:\\Tree\\top.txt")) expectUnchanged(L"C:\\Tree\\top.txt");
          foldertest::expectNothingLeaked();
          continue;
        }
        // No user keeps ownership: off SYSTEM the privileged-only reset
        // gives the tree to the Administrators group.
        std::string owner = function == Function::Privileged || localSystem ? kSystem : kAdmins;
        PathSecurity root = testctl::security(c.folder);
        EXPECT_THAT(root.dacl, ElementsAreArray(rootEntries(function)));
        EXPECT_TRUE(root.protectedDacl);
        EXPECT_EQ(root.owner, owner);
        std::vector<std::pair<std::wstring, bool>> below;
        if (testctl::pathExists(L"C:\\Tree\\top.txt"))
          below = {{L"C:\\Tree\\sub", true}, {L"C:\\Tree\\sub\\file.txt", false}, {L"C:\\Tree\\top.txt", false}};
        for (const auto& [path, folder] : below) {
          SCOPED_TRACE(testctl::sandboxPath(path));
          PathSecurity child = testctl::security(path);
          EXPECT_THAT(child.dacl, ElementsAreArray(inheritedEntries(function, folder)));
          EXPECT_FALSE(child.protectedDacl);
          EXPECT_EQ(child.owner, owner);
        }
        // The folder first, with the protected list; then each entry below,
        // parents before children, keeping only what it inherits.
        const auto& sets = testctl::securitySets();
        ASSERT_EQ(sets.size(), below.size() + 1);
        EXPECT_EQ(sets[0].path, testctl::sandboxPath(c.folder));
        EXPECT_EQ(sets[0].securityInfo, 0x80000005u);
        for (size_t i = 0; i < sets.size(); ++i) {
          SCOPED_TRACE(i);
          if (i > 0) {
            EXPECT_EQ(sets[i].path, testctl::sandboxPath(below[i - 1].first));
            EXPECT_EQ(sets[i].securityInfo, 0x20000005u);
          }
          EXPECT_EQ(sets[i].owner, owner);
        }
        EXPECT_EQ(sink_->texts().size(), linesBefore);
        foldertest::expectNothingLeaked();
      }
    }
  }
}

// Rows of the entry table as written for the two functions.
TEST_F(AclHelper, EntriesFollowTheTableInOrder) {
  struct Row {
    std::string trustee;
    int trusteeType;
    DWORD mask;
  };
  const Row privileged[] = {{kSystem, 1, 0x10000000}, {kAdmins, 2, 0x10000000}, {kUsers, 2, 0xA0000000}};
  for (Function function : {Function::Privileged, Function::PrivilegedOnly}) {
    testctl::reset();
    testctl::makeDirectory(L"C:\\Tree");
    ASSERT_TRUE(callFunction(function, L"C:\\Tree"));
    const auto& entries = testctl::lastExplicitEntries();
    ASSERT_EQ(entries.size(), function == Function::Privileged ? 3u : 2u);
    EXPECT_FALSE(testctl::lastOldAclGiven());
    for (size_t i = 0; i < entries.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(entries[i].trustee, privileged[i].trustee);
      EXPECT_EQ(entries[i].trusteeType, privileged[i].trusteeType);
      EXPECT_EQ(entries[i].mask, privileged[i].mask);
      EXPECT_EQ(entries[i].mode, 1);         // GRANT_ACCESS
      EXPECT_EQ(entries[i].inheritance, 3u);  // SUB_CONTAINERS_AND_OBJECTS_INHERIT
      EXPECT_EQ(entries[i].trusteeForm, 0);  // TRUSTEE_IS_SID
      EXPECT_EQ(entries[i].multipleTrusteeOperation, 0);
    }
  }
}

TEST_F(AclHelper, EachFailureIsLoggedAndGivesEverythingBack) {
  struct Case {
    Function function;
    const char* fault;
    unsigned nth;
    DWORD error;
    bool result;
    std::vector<std::string> parts;  // of one logged line
    DWORD securityInfo;              // of the reset, when it ran
    // A failed token question means "not SYSTEM": Administrators own the tree.
    std::string owner = kAdmins;
  };
  const Case cases[] = {
      {Function::Privileged, "AllocateAndInitializeSid", 1, 8, false,
       {"Function: SetACLPrivileged\n", "Invoked Function: AllocateAndInitializeSid\nReturn Code: 8 ",
        "Description: Unable to initialize SID for SYSTEM\n"}, 0},
      {Function::Privileged, "AllocateAndInitializeSid", 2, 8, false,
       {"Invoked Function: AllocateAndInitializeSid", "Description: Unable to initialize SID for Admins\n"}, 0},
      {Function::Privileged, "AllocateAndInitializeSid", 3, 8, false,
       {"Invoked Function: AllocateAndInitializeSid", "Description: Unable to initialize SID for Users\n"}, 0},
      {Function::PrivilegedOnly, "AllocateAndInitializeSid", 2, 8, false,
       {"Function: SetACLPrivilegedOnly\n", "Description: Unable to initialize SID for Admins\n"}, 0},
      {Function::Privileged, "SetEntriesInAclW", 1, 87, false,
       {"Invoked Function: SetEntriesInAcl\nReturn Code: 87 "}, 0},
      {Function::PrivilegedOnly, "SetEntriesInAclW", 1, 87, false,
       {"Invoked Function: SetEntriesInAcl\nReturn Code: 87 "}, 0},
      {Function::Privileged, "SetSecurityInfo", 1, 5, false,
       {"Invoked Function: SetSecurityInfo\nReturn Code: 5 ",
        "Unable to set security attributes for C:\\Tree and its subfolders"}, 0},
      // The root's listing is asked for "Tree" first. The folder has its list
      // when its entries cannot be listed: the check before the reset lists
      // the empty folder in two queries, the reset's first query comes next.
      {Function::Privileged, "NtQueryDirectoryFile", 2, kStatusAccessDenied, false,
       {"Function: SetACLPrivileged\n", "Unable to check \"C:\\Tree\" for reparse points. "}, 0},
      {Function::Privileged, "NtQueryDirectoryFile", 4, kStatusAccessDenied, false,
       {"Invoked Function: NtQueryDirectoryFile\nReturn Code: 5 ",
        "Unable to set security attributes for C:\\Tree and its subfolders"}, 0x80000005, kSystem},
      {Function::PrivilegedOnly, "NtQueryDirectoryFile", 5, kStatusAccessDenied, false,
       {"Invoked Function: NtQueryDirectoryFile\nReturn Code: 5 ",
        "Unable to set security attributes for C:\\Tree and its subfolders"}, 0x80000005, kSystem},
      // The root, then the folder itself.
      {Function::Privileged, "NtCreateFile", 2, kStatusAccessDenied, false,
       {"Invoked Function: NtCreateFile\nReturn Code: 5 ",
        "Unable to set security attributes for C:\\Tree and its subfolders"}, 0},
      {Function::PrivilegedOnly, "OpenProcessToken", 1, 5, true,
       {"Function: IsRunningLocalSystemAcct\n", "Invoked Function: ::OpenProcessToken\nReturn Code: 5 "}, 0x80000005},
      {Function::PrivilegedOnly, "GetTokenInformation", 1, 6, true,
       {"Invoked Function: ::GetTokenInformation\nReturn Code: 6 "}, 0x80000005},
      {Function::PrivilegedOnly, "GlobalAlloc", 1, 8, true,
       {"Invoked Function: ::GlobalAlloc\nReturn Code: -33554428 (0xFE000004)"}, 0x80000005},
      {Function::PrivilegedOnly, "GetTokenInformation", 2, 5, true,
       {"Invoked Function: ::GetTokenInformation\nReturn Code: 5 "}, 0x80000005},
      {Function::PrivilegedOnly, "AllocateAndInitializeSid", 3, 8, true,
       {"Invoked Function: ::AllocateAnInitializeSid\nReturn Code: 8 "}, 0x80000005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " #" + std::to_string(c.nth));
    testctl::reset();
    testctl::setProcessToken({kSystem, true, TokenElevationTypeDefault});
    testctl::makeDirectory(L"C:\\Tree");
    testctl::armFault(c.fault, c.nth, c.error);
    size_t linesBefore = sink_->texts().size();

    EXPECT_EQ(callFunction(c.function, L"C:\\Tree"), c.result);

    std::vector<std::string> lines = sink_->texts();
    ASSERT_EQ(lines.size(), linesBefore + 1);
    for (const std::string& part : c.parts) EXPECT_THAT(lines.back(), HasSubstr(part));
    EXPECT_EQ(sink_->lines().back().level, 'E');
    if (c.securityInfo) {
      ASSERT_EQ(testctl::securitySets().size(), 1u);
      EXPECT_EQ(testctl::securitySets()[0].securityInfo, c.securityInfo);
      EXPECT_EQ(testctl::securitySets()[0].owner, c.owner);
    } else {
      EXPECT_TRUE(testctl::securitySets().empty());
    }
    foldertest::expectNothingLeaked();
  }
}

TEST_F(AclHelper, AsksAboutLocalSystemOnlyOnceTheListExists) {
  testctl::makeDirectory(L"C:\\Tree");
  testctl::armFault("SetEntriesInAclW", 1, 87);
  EXPECT_FALSE(SetACLPrivilegedOnly(L"C:\\Tree"));
  EXPECT_EQ(testctl::callCount("OpenProcessToken"), 0u);
  EXPECT_TRUE(SetACLPrivilegedOnly(L"C:\\Tree"));
  EXPECT_EQ(testctl::callCount("OpenProcessToken"), 1u);
  EXPECT_EQ(testctl::callCount("SetEntriesInAclW"), 2u);
  EXPECT_TRUE(SetACLPrivileged(L"C:\\Tree"));
  EXPECT_EQ(testctl::callCount("OpenProcessToken"), 1u);
}

TEST_F(AclHelper, NarrowsAPathThatCannotBeConvertedToNullText) {
  testctl::writeFile(L"C:\\Tree\\f.txt", "x");
  testctl::armFault("WideCharToMultiByte", 1, ERROR_NO_UNICODE_TRANSLATION);
  EXPECT_FALSE(SetACLPrivileged(L"C:\\Tree\\f.txt"));
  EXPECT_THAT(sink_->texts().back(), HasSubstr("\n\"(null)\" is not a valid directory"));
}

TEST_F(AclHelper, AFailedFreeOfTheListDoesNotUndoTheReset) {
  testctl::makeDirectory(L"C:\\Tree");
  testctl::armFault("LocalFree", 1, ERROR_INVALID_HANDLE);
  EXPECT_TRUE(SetACLPrivileged(L"C:\\Tree"));
  EXPECT_EQ(testctl::security(L"C:\\Tree").dacl.size(), 3u);
}

// An entry another process removes between its listing by the reset and its
// opening has nothing left to reset: the rest of the tree is reset as usual.
TEST_F(AclHelper, AnEntryRemovedDuringTheResetIsPassedOver) {
  seedTree();
  // Its first listing is the check for links, the second the reset's.
  testctl::afterFileEvent(testctl::FileMoment::Listed, L"C:\\Tree\\top.txt", [] {
    testctl::afterFileEvent(testctl::FileMoment::Listed, L"C:\\Tree\\top.txt",
                            [] { DeleteFileW(L"C:\\Tree\\top.txt"); });
  });
  size_t linesBefore = sink_->texts().size();

  EXPECT_TRUE(SetACLPrivileged(L"C:\\Tree"));

  EXPECT_FALSE(testctl::pathExists(L"C:\\Tree\\top.txt"));
  EXPECT_EQ(sink_->texts().size(), linesBefore);
  ASSERT_EQ(testctl::securitySets().size(), 3u);
  EXPECT_THAT(testctl::security(L"C:\\Tree\\sub\\file.txt").dacl,
              ElementsAreArray(inheritedEntries(Function::Privileged, false)));
  foldertest::expectNothingLeaked();
}
