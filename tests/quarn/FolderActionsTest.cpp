// The privileged-folder and reparse-point actions on simulated sessions.
#include "vpn/Installer/Win32/QuarnCustomAction/QuarnCustomAction.h"

#include "tests/quarn/FolderTestSupport.h"

#include <gmock/gmock.h>

#include <functional>
#include <stdexcept>

using foldertest::anyLineHas;
using foldertest::sessionFor;
using foldertest::texts;
using foldertest::kStatusAccessDenied;
using foldertest::kStatusSharingViolation;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

using Action = UINT (*)(MSIHANDLE);

struct NamedAction {
  const char* name;
  Action action;
};
const NamedAction kCreate = {"CA_CreatePrivilegedFolder", CA_CreatePrivilegedFolder};
const NamedAction kSet = {"CA_SetFolderPrivilegedOnly", CA_SetFolderPrivilegedOnly};
const NamedAction kCheck = {"CA_CheckReparsePointForFolder", CA_CheckReparsePointForFolder};
const NamedAction kDelete = {"CA_RecursiveDeleteFolder", CA_RecursiveDeleteFolder};

std::string start(const NamedAction& a) { return std::string("Start ") + a.name + " action"; }
std::string end(const NamedAction& a) { return std::string("End ") + a.name + " action"; }

void seedOutside() {
  testctl::writeFile(L"C:\\Outside\\kept.txt", "k");
  testctl::setReadOnly(L"C:\\Outside\\kept.txt", true);
}

void expectOutsideIntact() {
  EXPECT_TRUE(testctl::pathExists(L"C:\\Outside\\kept.txt"));
  EXPECT_TRUE(testctl::isReadOnly(L"C:\\Outside\\kept.txt"));
  EXPECT_TRUE(testctl::security(L"C:\\Outside").dacl.empty());
}


// Every call through which the actions change the disk; NtCreateFile also
// opens, so the folders made are counted through the creation hook.
unsigned diskChanges() {
  return testctl::callCount("CreateDirectoryW") + testctl::callCount("DeleteFileW") +
         testctl::callCount("RemoveDirectoryW") + testctl::callCount("MoveFileExW") +
         testctl::callCount("SetFileAttributesW") + testctl::callCount("SetSecurityInfo") +
         testctl::callCount("SetFileInformationByHandle") + testctl::callCount("NtSetInformationFile");
}

// Counts the folders made from now on.
unsigned* countFoldersMade() {
  static unsigned made;
  made = 0;
  testctl::onDirectoryCreated([](const std::wstring&) { ++made; });
  return &made;
}

}  // namespace

TEST(FolderActions, UnreadablePropertyStopsEveryAction) {
  for (const NamedAction& a : {kCreate, kSet, kCheck, kDelete}) {
    SCOPED_TRACE(a.name);
    testctl::reset();
    MSIHANDLE session = sessionFor(L"C:\\Tree");
    testctl::armFault("MsiGetPropertyW", 1, ERROR_INVALID_HANDLE);

    EXPECT_EQ(foldertest::runCheckingLevels(a.action, session), 1603u);

    std::vector<std::string> lines = testctl::infoLines(session);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(lines[2], StartsWith(std::string("Function: ") + a.name + "\n"));
    EXPECT_THAT(lines[2], HasSubstr("Invoked Function: GetInstallerProperty\nReturn Code: 1603 "));
    EXPECT_EQ(diskChanges(), 0u);
  }
}

TEST(FolderActions, UnsafePathsAreRefusedBeforeTheDiskIsTouched) {
  const wchar_t* paths[] = {L"logs",        L"C:logs",        L"\\logs",      L"C:\\",           L"c:/",
                            L"\\\\srv\\share", L"\\\\srv\\share\\", L"C:\\a\\..\\b", L"C:\\a\\.",      L"C:\\a\\...",
                            L"C:\\a\\.. \\b", L"C:\\a\\\\b",    L"\\\\?\\C:\\a", L"\\\\.\\C:\\a", L"..\\a",
                            // Device paths: the server names the device namespace.
                            L"\\\\.\\pipe\\x", L"\\\\?\\UNC\\srv\\share\\x", L"//./C:/a", L"\\\\??\\C:\\a",
                            L"\\\\. \\C:\\a",
                            // A name that the Win32 calls read without its
                            // trailing dot or blank, where the opens below a
                            // handle take it as it is; a stream of a name.
                            L"C:\\a\\Tree.", L"C:\\a\\Tree ", L"C:\\a.\\b", L"C:\\a \\b", L"C:\\Tree:s",
                            L"C:\\Tree::$INDEX_ALLOCATION", L"\\\\srv\\share:s\\x"};
  for (const NamedAction& a : {kCreate, kSet, kDelete}) {
    for (const wchar_t* path : paths) {
      SCOPED_TRACE(std::string(a.name) + " " + foldertest::utf8(path));
      testctl::reset();
      MSIHANDLE session = sessionFor(path);

      EXPECT_EQ(foldertest::runCheckingLevels(a.action, session), 1603u);

      EXPECT_THAT(texts(session), ElementsAre(start(a), "Refusing unsafe path \"" + foldertest::utf8(path) + "\""));
      EXPECT_EQ(diskChanges(), 0u);
      EXPECT_EQ(testctl::callCount("GetFileAttributesW") + testctl::callCount("NtCreateFile"), 0u);
    }
  }
}

TEST(FolderActions, SafePathsReachTheWork) {
  for (const wchar_t* path : {L"C:\\Tree", L"C:\\Tree\\", L"c:/Tree/sub", L"C:\\Tree\\.hidden", L"C:\\Tree\\a..b"}) {
    SCOPED_TRACE(foldertest::utf8(path));
    testctl::reset();
    MSIHANDLE session = sessionFor(path);
    EXPECT_EQ(CA_CreatePrivilegedFolder(session), 0u);
    EXPECT_EQ(texts(session).back(), end(kCreate));
  }
}

TEST(CreatePrivilegedFolder, CreatesTheFolderWithItsParentsAndLocksItDown) {
  MSIHANDLE session = sessionFor(L"C:\\Program Files\\App\\Data");

  EXPECT_EQ(CA_CreatePrivilegedFolder(session), 0u);

  EXPECT_THAT(texts(session), ElementsAre(start(kCreate), end(kCreate)));
  testctl::PathSecurity data = testctl::security(L"C:\\Program Files\\App\\Data");
  EXPECT_EQ(data.dacl.size(), 3u);
  EXPECT_TRUE(data.protectedDacl);
  EXPECT_EQ(data.owner, "S-1-5-18");
  // The parents it made keep the default security.
  for (const wchar_t* parent : {L"C:\\Program Files", L"C:\\Program Files\\App"}) {
    SCOPED_TRACE(foldertest::utf8(parent));
    EXPECT_TRUE(testctl::security(parent).dacl.empty());
    EXPECT_FALSE(testctl::security(parent).protectedDacl);
  }
  foldertest::expectNothingLeaked();
}

TEST(CreatePrivilegedFolder, RemovesOnlyAFolderItCreatedWhenTheResetFails) {
  struct Case {
    const char* label;
    bool existed;
  };
  for (const Case& c : {Case{"created", false}, Case{"existed", true}}) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    if (c.existed) testctl::writeFile(L"C:\\Base\\New\\old.txt", "o");
    testctl::armFault("SetSecurityInfo", 1, ERROR_ACCESS_DENIED);
    MSIHANDLE session = sessionFor(L"C:\\Base\\New");

    EXPECT_EQ(foldertest::runCheckingLevels(CA_CreatePrivilegedFolder, session), 1603u);

    std::vector<std::string> lines = texts(session);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(lines[1], HasSubstr("Invoked Function: SetSecurityInfo"));
    EXPECT_EQ(lines[2], "Failed to set ACL on \"C:\\Base\\New\"");
    EXPECT_EQ(testctl::pathExists(L"C:\\Base\\New"), c.existed);
    EXPECT_EQ(testctl::pathExists(L"C:\\Base\\New\\old.txt"), c.existed);
    EXPECT_TRUE(testctl::pathExists(L"C:\\Base"));
  }
}

// A user who can write into the new folder plants a junction the moment it
// appears: the reset refuses the tree and the clean-up removes the link only.
TEST(CreatePrivilegedFolder, CleanUpRemovesAPlantedJunctionWithoutFollowingIt) {
  seedOutside();
  testctl::onDirectoryCreated([](const std::wstring& created) {
    if (created == L"C:\\Base\\New") testctl::makeLink(L"C:\\Base\\New\\planted", L"C:\\Outside");
  });
  MSIHANDLE session = sessionFor(L"C:\\Base\\New");

  EXPECT_EQ(foldertest::runCheckingLevels(CA_CreatePrivilegedFolder, session), 1603u);

  EXPECT_THAT(texts(session),
              ElementsAre(start(kCreate), "\"C:\\Base\\New\" holds a reparse point: \"C:\\Base\\New\\planted\"",
                          "Failed to set ACL on \"C:\\Base\\New\""));
  EXPECT_FALSE(testctl::pathExists(L"C:\\Base\\New"));
  EXPECT_TRUE(testctl::pathExists(L"C:\\Base"));
  EXPECT_TRUE(testctl::securitySets().empty());
  expectOutsideIntact();
}

TEST(CreatePrivilegedFolder, FailuresToCreateAndToRemoveAreLogged) {
  struct Fault {
    const char* name;
    unsigned nth;
    DWORD error;
  };
  struct Case {
    const char* label;
    std::function<void()> seed;
    std::vector<Fault> faults;
    std::wstring folder;
    size_t lines;                   // with the start line
    std::vector<std::string> last;  // parts of the last line
    bool createsNothing;
    std::vector<std::wstring> present, absent;  // afterwards
  };
  const Case cases[] = {
      // The root, Base (missing), Base made, New (missing), New made.
      {"creation fails", [] {}, {{"NtCreateFile", 5, kStatusAccessDenied}}, L"C:\\Base\\New", 2,
       {"\nFailed to create \"C:\\Base\\New\". ", "create_directories"}, false, {L"C:\\Base"}, {L"C:\\Base\\New"}},
      {"removal fails", [] {},
       {{"SetSecurityInfo", 1, ERROR_ACCESS_DENIED}, {"NtSetInformationFile", 1, kStatusSharingViolation}},
       L"C:\\Base\\New", 4, {"\nFailed to remove \"C:\\Base\\New\". ", "remove_all"}, false, {L"C:\\Base\\New"}, {}},
      // The list the folder is created with cannot be built.
      {"no list", [] {}, {{"AllocateAndInitializeSid", 1, ERROR_NOT_ENOUGH_MEMORY}}, L"C:\\Base\\New", 3,
       {"\nFailed to set ACL on \"C:\\Base\\New\""}, true, {}, {L"C:\\Base"}},
      // A folder above that cannot be opened cannot be checked for links: the root, then Base.
      {"a folder above cannot be opened", [] { testctl::makeDirectory(L"C:\\Base"); },
       {{"NtCreateFile", 2, kStatusAccessDenied}}, L"C:\\Base\\New", 2,
       {"Invoked Function: NtCreateFile\nReturn Code: 5 ", "\nUnable to check the folders above \"C:\\Base\\New\""},
       true, {L"C:\\Base"}, {L"C:\\Base\\New"}},
      // Nothing below a file where a parent folder belongs exists.
      {"a file as a parent", [] { testctl::writeFile(L"C:\\Base", "a file"); }, {}, L"C:\\Base\\New\\Deeper", 2,
       {"\nFailed to create \"C:\\Base\\New\\Deeper\". "}, true, {L"C:\\Base"}, {L"C:\\Base\\New"}},
      {"a file at the path", [] { testctl::writeFile(L"C:\\Base\\New", "a file"); }, {}, L"C:\\Base\\New", 2,
       {"\nFailed to create \"C:\\Base\\New\". "}, true, {L"C:\\Base\\New"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    c.seed();
    for (const Fault& f : c.faults) testctl::armFault(f.name, f.nth, f.error);
    const unsigned* made = countFoldersMade();
    MSIHANDLE session = sessionFor(c.folder);

    EXPECT_EQ(foldertest::runCheckingLevels(CA_CreatePrivilegedFolder, session), 1603u);

    std::vector<std::string> lines = testctl::infoLines(session);
    ASSERT_EQ(lines.size(), c.lines);
    for (const std::string& part : c.last) EXPECT_THAT(lines.back(), HasSubstr(part));
    if (c.createsNothing) {
      EXPECT_EQ(*made, 0u);
    }
    for (const std::wstring& path : c.present) EXPECT_TRUE(testctl::pathExists(path)) << foldertest::utf8(path);
    for (const std::wstring& path : c.absent) EXPECT_FALSE(testctl::pathExists(path)) << foldertest::utf8(path);
  }
}

TEST(CreatePrivilegedFolder, AnExceptionEndsTheActionInTheFrame) {
  testctl::onDirectoryCreated([](const std::wstring&) { throw std::runtime_error("boom"); });
  MSIHANDLE session = sessionFor(L"C:\\Base");

  EXPECT_EQ(foldertest::runCheckingLevels(CA_CreatePrivilegedFolder, session), 1603u);

  EXPECT_THAT(texts(session),
              ElementsAre(start(kCreate), "CA_CreatePrivilegedFolder failed with exception: boom"));
}

TEST(FolderActions, AFolderThatIsALinkIsLeftAlone) {
  for (const NamedAction& a : {kCreate, kSet, kCheck}) {
    SCOPED_TRACE(a.name);
    testctl::reset();
    seedOutside();
    testctl::makeLink(L"C:\\Top", L"C:\\Outside");
    MSIHANDLE session = sessionFor(L"C:\\Top");

    EXPECT_EQ(foldertest::runCheckingLevels(a.action, session), 1603u);

    EXPECT_TRUE(testctl::pathExists(L"C:\\Top"));
    EXPECT_TRUE(testctl::securitySets().empty());
    expectOutsideIntact();
    EXPECT_FALSE(anyLineHas(session, end(a)));
  }
}

TEST(SetFolderPrivilegedOnly, ResetsAnExistingTreeAndLeavesAnAbsentOneAlone) {
  struct Case {
    const char* label;
    bool present;
    bool danglingLink;  // C:\Tree a junction to a folder that is gone: absent
  };
  for (const Case& c : {Case{"present", true, false}, Case{"absent", false, false},
                        Case{"junction to a missing folder", false, true}}) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    if (c.present) testctl::writeFile(L"C:\\Tree\\a.txt", "a");
    if (c.danglingLink) testctl::makeLink(L"C:\\Tree", L"C:\\Gone");
    MSIHANDLE session = sessionFor(L"C:\\Tree");

    EXPECT_EQ(CA_SetFolderPrivilegedOnly(session), 0u);

    EXPECT_THAT(texts(session), ElementsAre(start(kSet), end(kSet)));
    EXPECT_EQ(testctl::securitySets().size(), c.present ? 2u : 0u);
    EXPECT_EQ(testctl::pathExists(L"C:\\Tree"), c.present || c.danglingLink);
    if (c.present) {
      EXPECT_EQ(testctl::security(L"C:\\Tree").dacl.size(), 2u);
      EXPECT_EQ(testctl::security(L"C:\\Tree\\a.txt").dacl.size(), 2u);
    }
  }
}

TEST(SetFolderPrivilegedOnly, FailuresGive1603) {
  struct Case {
    const char* label;
    std::wstring folder;
    const char* fault;
    unsigned nth;
    DWORD error;
    std::string line;
  };
  const Case cases[] = {
      // The root, then the folder.
      {"query fails", L"C:\\Tree", "NtCreateFile", 2, kStatusAccessDenied, "Failed to query \"C:\\Tree\". "},
      {"empty path", L"", nullptr, 0, 0, "Failed to query \"\". "},
      {"a file", L"C:\\Tree\\a.txt", nullptr, 0, 0, "Failed to set ACL on \"C:\\Tree\\a.txt\""},
      {"reset fails", L"C:\\Tree", "SetSecurityInfo", 1, ERROR_ACCESS_DENIED, "Failed to set ACL on \"C:\\Tree\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    testctl::writeFile(L"C:\\Tree\\a.txt", "a");
    if (c.fault) testctl::armFault(c.fault, c.nth, c.error);
    MSIHANDLE session = sessionFor(c.folder);

    EXPECT_EQ(foldertest::runCheckingLevels(CA_SetFolderPrivilegedOnly, session), 1603u);

    EXPECT_THAT(texts(session).back(), StartsWith(c.line));
    EXPECT_FALSE(anyLineHas(session, end(kSet)));
  }
}

TEST(CheckReparsePointForFolder, PassesPlainTreesAndStopsAtTheFirstReparsePoint) {
  struct Case {
    const char* label;
    std::function<void()> seed;
    std::wstring folder;
    UINT result;
    std::vector<std::string> lines;  // after the start line
  };
  auto tree = [] {
    testctl::writeFile(L"C:\\Tree\\a.txt", "a");
    testctl::writeFile(L"C:\\Tree\\sub\\deeper\\b.txt", "b");
  };
  const std::string invalid = "Invalid directory \"";
  const Case cases[] = {
      {"empty folder", [] { testctl::makeDirectory(L"C:\\Tree"); }, L"C:\\Tree", 0, {end(kCheck)}},
      {"plain tree", tree, L"C:\\Tree", 0, {end(kCheck)}},
      {"directory link three levels down",
       [&] {
         tree();
         seedOutside();
         testctl::makeLink(L"C:\\Tree\\sub\\deeper\\link", L"C:\\Outside");
       },
       L"C:\\Tree", 1603, {}},
      {"file link",
       [&] {
         tree();
         seedOutside();
         testctl::makeLink(L"C:\\Tree\\sub\\file.lnk", L"C:\\Outside\\kept.txt");
       },
       L"C:\\Tree", 1603, {}},
      {"link on top",
       [&] {
         seedOutside();
         testctl::makeLink(L"C:\\Top", L"C:\\Outside");
       },
       L"C:\\Top", 1603, {invalid + "C:\\Top\""}},
      {"a file", tree, L"C:\\Tree\\a.txt", 1603, {invalid + "C:\\Tree\\a.txt\""}},
      {"missing", tree, L"C:\\None", 1603, {invalid + "C:\\None\""}},
      {"empty path", tree, L"", 1603, {invalid + "\""}},
      {"hard link",
       [&] {
         tree();
         testctl::makeHardLink(L"C:\\Tree\\sub\\hard.txt", L"C:\\Tree\\a.txt");
       },
       L"C:\\Tree", 0, {end(kCheck)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    c.seed();
    MSIHANDLE session = sessionFor(c.folder);

    EXPECT_EQ(foldertest::runCheckingLevels(CA_CheckReparsePointForFolder, session), c.result);

    std::vector<std::string> lines = texts(session);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], start(kCheck));
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), c.lines);
    EXPECT_EQ(diskChanges(), 0u);
    foldertest::expectNothingLeaked();
  }
}

TEST(CheckReparsePointForFolder, AVanishedEntryIsLoggedAndTheWalkGoesOn) {
  testctl::writeFile(L"C:\\Tree\\a.txt", "a");
  testctl::writeFile(L"C:\\Tree\\b.txt", "b");
  testctl::makeLink(L"C:\\Tree\\c.lnk", L"C:\\Tree\\b.txt");
  testctl::vanishAfterListing(L"C:\\Tree\\a.txt");
  MSIHANDLE session = sessionFor(L"C:\\Tree");

  EXPECT_EQ(foldertest::runCheckingLevels(CA_CheckReparsePointForFolder, session), 1603u);

  std::vector<std::string> lines = testctl::infoLines(session);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[1], HasSubstr("Invoked Function: GetFileAttributes\nReturn Code: 2 "));
  EXPECT_THAT(lines[1], testing::EndsWith("\nC:\\Tree\\a.txt"));
}

TEST(CheckReparsePointForFolder, AFolderThatCannotBeListedFailsTheWalk) {
  testctl::writeFile(L"C:\\Tree\\sub\\a.txt", "a");
  // The root's listing is asked for "Tree", then Tree and sub are listed.
  testctl::armFault("NtQueryDirectoryFile", 3, kStatusAccessDenied);
  MSIHANDLE session = sessionFor(L"C:\\Tree");

  EXPECT_EQ(foldertest::runCheckingLevels(CA_CheckReparsePointForFolder, session), 1603u);

  std::vector<std::string> lines = texts(session);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[1], StartsWith("Unable to walk \"C:\\Tree\". "));
  foldertest::expectNothingLeaked();
}
