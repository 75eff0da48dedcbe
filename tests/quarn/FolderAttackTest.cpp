// The folder actions, running as SYSTEM, against a user with a normal account
// who may write into part of the tree or the path above it: a link that
// appears where a folder was missing, a lock-down the owner of the folder
// could undo, reboot marks the user could redirect, hard links to files
// outside, and the guards that keep each entry reached from the held handle
// of its folder. Each row checks what lies outside the tree.
#include "vpn/Installer/Win32/QuarnCustomAction/QuarnCustomAction.h"

#include "tests/quarn/FolderTestSupport.h"
#include "tests/quarn/FolderTrees.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <functional>

using foldertest::sessionFor;
using foldertest::texts;
using testctl::FileHold;
using testctl::FileMoment;
using testing::ElementsAreArray;
using testing::HasSubstr;

using namespace foldertrees;

namespace {


// A folder an administrator made and left open to every user.
void makeOpenFolder(const std::wstring& path) {
  testctl::makeDirectory(path);
  testctl::setSecurity(path, seededSecurity(L""));
}

void plantAsUser(const std::wstring& link, const std::wstring& target) {
  bool planted = false;
  testctl::asUser(kSomeone, [&] { planted = testctl::plantLink(link, target); });
  EXPECT_TRUE(planted) << foldertest::utf8(link);
}

// Each line after the start line holds the expected text (of its message,
// or of its failed call).
void expectLines(MSIHANDLE session, const std::vector<std::string>& expected) {
  std::vector<std::string> lines = after(texts(session));
  ASSERT_EQ(lines.size(), expected.size()) << testing::PrintToString(lines);
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_THAT(lines[i], HasSubstr(expected[i])) << i;
}

// The tree's entries (below the folder itself, with `withRoot` the folder
// too) have the security seedTree gave them.
void expectTreeAsSeeded(const std::wstring& root, bool withRoot = true) {
  for (const wchar_t* below : kTreeEntries) {
    if (!withRoot && !*below) continue;
    SCOPED_TRACE(foldertest::utf8(root + below));
    PathSecurity now = testctl::security(root + below);
    EXPECT_EQ(now.owner, seededSecurity(below).owner);
    EXPECT_THAT(now.dacl, ElementsAreArray(everyoneMayWrite().dacl));
    EXPECT_FALSE(now.protectedDacl);
  }
}

using foldertest::Renames;
using foldertest::kIncomplete;
using foldertest::kUsingWindowsTemp;
Renames pending() { return foldertest::pendingRenames(); }

}  // namespace

// C:\Data is open to users and C:\Data\Base is missing when the action
// looks: a user makes C:\Data\Base a link to C:\Outside at that moment. A
// missing folder on the path means that the named folder is missing; the
// create action, which makes Base itself, finds the link in its way.
TEST(FolderAttacks, AParentThatAppearsAsALinkLeadsNowhere) {
  struct Case {
    NamedAction action;
    UINT result;
    std::vector<std::string> lines;
  };
  const std::wstring named = L"C:\\Data\\Base\\deep";
  const Case cases[] = {
      {kDelete, 1603, {"Directory \"C:\\Data\\Base\\deep\" does not exitst"}},
      {kSet, 0, {kSet.end}},
      {kCreate, 1603, {"\"C:\\Data\\Base\\deep\" lies below the reparse point \"C:\\Data\\Base\""}},
      {kCheck, 1603, {"Invalid directory \"C:\\Data\\Base\\deep\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action.label);
    testctl::reset();
    seedOutside();
    makeOpenFolder(L"C:\\Data");
    testctl::afterFileEvent(FileMoment::Missed, L"C:\\Data\\Base",
                            [] { plantAsUser(L"C:\\Data\\Base", L"C:\\Outside"); });
    MSIHANDLE session = sessionFor(named);

    EXPECT_EQ(c.action.action(session), c.result);

    expectLines(session, c.lines);
    EXPECT_TRUE(testctl::pathExists(L"C:\\Data\\Base"));
    expectOutsideIntact();
    EXPECT_TRUE(testctl::securitySets().empty());
    foldertest::expectNothingLeaked();
  }
}

// The owner of a folder may always change its access list, and a handle it
// opened before the lock-down keeps its rights: the create and set actions
// refuse a named folder that anyone else than SYSTEM, Administrators,
// TrustedInstaller or the installing account owns, before anything changes.
// The delete and the check do not change access lists.
TEST(FolderAttacks, ANamedFolderOwnedByAUserIsNotLockedDown) {
  struct Case {
    const char* label;
    NamedAction action;
    std::string owner;
    UINT result;
    std::vector<std::string> lines;
  };
  const std::string refused = "Refusing \"C:\\Tree\": it is owned by S-1-5-21-7-7-7-1001, not by SYSTEM, "
                              "Administrators, TrustedInstaller or the account the action runs as";
  const std::string trustedInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
  const Case cases[] = {
      {"owned by a user", kCreate, kSomeone, 1603, {refused}},
      {"owned by a user", kSet, kSomeone, 1603, {refused}},
      {"owned by a user", kCheck, kSomeone, 0, {kCheck.end}},
      {"owned by a user", kDelete, kSomeone, 0,
       {"Performing recursive delete of \"C:\\Tree\"", kUsingWindowsTemp, kDelete.end}},
      {"owned by SYSTEM", kSet, "S-1-5-18", 0, {kSet.end}},
      {"owned by TrustedInstaller", kSet, trustedInstaller, 0, {kSet.end}},
      {"owned by the installing account", kCreate, "S-1-5-21-1-2-3-500", 0, {kCreate.end}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + ", " + c.action.label);
    testctl::reset();
    seedTree(L"C:\\Tree");
    PathSecurity root = seededSecurity(L"");
    root.owner = c.owner;
    testctl::setSecurity(L"C:\\Tree", root);
    // The user opened the folder to change its list before the install.
    HANDLE early = INVALID_HANDLE_VALUE;
    testctl::asUser(kSomeone, [&] {
      early = CreateFileW(L"C:\\Tree", WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    });
    if (c.owner == kSomeone) {
      ASSERT_NE(early, INVALID_HANDLE_VALUE);
    }
    MSIHANDLE session = sessionFor(L"C:\\Tree");

    EXPECT_EQ(c.action.action(session), c.result);

    if (early != INVALID_HANDLE_VALUE) CloseHandle(early);
    expectLines(session, c.lines);
    if (c.result != 0) {
      EXPECT_TRUE(testctl::securitySets().empty());
      root = testctl::security(L"C:\\Tree");
      EXPECT_EQ(root.owner, c.owner);
      expectTreeAsSeeded(L"C:\\Tree", false);
    }
    foldertest::expectNothingLeaked();
  }
}

// A file or folder that cannot be deleted now is marked for deletion at
// reboot only where no user could make the marked path lead elsewhere
// before the boot: by taking a folder on it away and putting a link in its
// place, or by taking the name the file was to be moved to.
TEST(FolderAttacks, NoRebootMarkAUserCouldRedirect) {
  struct Case {
    const char* label;
    std::function<void()> arm;
    std::vector<std::string> lines;  // between the temporary-folder line and the end line
    Renames renames;
  };
  const std::wstring rebootName = L"Orvalink_delete_after_reboot_14050903022024_core.dll";
  const std::string moveFailed = "Unable to move C:\\App\\lib\\core.dll to C:\\Windows\\TEMP\\";
  const std::string notMarked = "Failed to mark file \"C:\\App\\lib\\core.dll\" for delete after reboot";
  const std::string libLeft = "Leaving \"C:\\App\\lib\" unmarked: a user could replace \"C:\\App\" before the reboot";
  auto appOpenToUsers = [] { testctl::setSecurity(L"C:\\App", everyoneMayWrite()); };
  // The user owns the file in use, which moves into a temporary folder users
  // may add files to; with `systemFileThere` that folder also holds a file
  // only administrators may remove.
  auto userFileInWritableTemp = [](bool systemFileThere) {
    testctl::setSecurity(L"C:\\Windows\\TEMP", {kAdmins, {{"S-1-1-0", FILE_ADD_FILE, 0, false}}, false});
    if (systemFileThere) testctl::writeFile(L"C:\\Windows\\TEMP\\system.log", "s");
    testctl::setSecurity(L"C:\\App\\lib\\core.dll", {kSomeone, {}, false});
    testctl::holdFile(L"C:\\App\\lib\\core.dll", FileHold::RunningImage);
  };
  const Case cases[] = {
      {"a held file below a folder no user may replace",
       [] { testctl::holdFile(L"C:\\App\\lib\\core.dll", FileHold::NoShareDelete); },
       {moveFailed, notMarked, kIncomplete},
       {{L"C:\\App\\lib\\core.dll", L""}, {L"C:\\App\\lib", L""}, {L"C:\\App", L""}}},
      // The user owns C:\App: moving lib away empties it, and the empty
      // folder can be made a junction where it is, so lib's mark goes too.
      {"a held file below a folder a user may replace",
       [&] {
         appOpenToUsers();
         testctl::holdFile(L"C:\\App\\lib\\core.dll", FileHold::NoShareDelete);
       },
       {moveFailed,
        "Leaving \"C:\\App\\lib\\core.dll\" unmarked: a user could replace \"C:\\App\\lib\" before the reboot",
        notMarked, libLeft, kIncomplete},
       {{L"C:\\App", L""}}},
      {"a folder in use below a folder a user may replace",
       [&] {
         appOpenToUsers();
         testctl::holdFolder(L"C:\\App\\lib\\more");
       },
       {"Leaving \"C:\\App\\lib\\more\" unmarked: a user could replace \"C:\\App\\lib\" before the reboot",
        libLeft, kIncomplete},
       {{L"C:\\App", L""}}},
      {"the reboot name taken by a folder",
       [&] {
         testctl::holdFile(L"C:\\App\\lib\\core.dll", FileHold::RunningImage);
         testctl::makeDirectory(L"C:\\Windows\\TEMP\\" + rebootName);
       },
       {moveFailed,
        "Leaving \"C:\\App\\lib\\core.dll\" unmarked: \"C:\\Windows\\TEMP\\" + foldertest::utf8(rebootName) +
            "\" is taken",
        notMarked, kIncomplete},
       {{L"C:\\App\\lib", L""}, {L"C:\\App", L""}}},
      // The move goes into the held temporary folder, which a link on its
      // path does not lead to: the file is marked where it is.
      {"a temporary folder behind a link",
       [] {
         testctl::makeDirectory(L"C:\\Real\\Temp");
         testctl::makeLink(L"C:\\Link", L"C:\\Real");
         testctl::setSystemEnvironment({L"TMP=C:\\Link\\Temp"});
         testctl::holdFile(L"C:\\App\\lib\\core.dll", FileHold::RunningImage);
       },
       {"Unable to move C:\\App\\lib\\core.dll to C:\\Link\\Temp\\", notMarked, kIncomplete},
       {{L"C:\\App\\lib\\core.dll", L""}, {L"C:\\App\\lib", L""}, {L"C:\\App", L""}}},
      {"a temporary folder a user may replace",
       [] {
         makeOpenFolder(L"C:\\Data");
         testctl::makeDirectory(L"C:\\Data\\Temp");
         testctl::setSystemEnvironment({L"TMP=C:\\Data\\Temp"});
         testctl::holdFile(L"C:\\App\\lib\\core.dll", FileHold::RunningImage);
       },
       {"Leaving \"C:\\Data\\Temp\\" + foldertest::utf8(rebootName) +
            "\" unmarked: a user could replace \"C:\\Data\\Temp\" before the reboot",
        notMarked},
       {}},
      // Users may add files to the temporary folder, so a user who could
      // empty it could make it a junction where it is.
      {"a temporary folder a user could empty and make a link", [&] { userFileInWritableTemp(false); },
       {"Leaving \"C:\\Windows\\TEMP\\" + foldertest::utf8(rebootName) +
            "\" unmarked: a user could replace \"C:\\Windows\\TEMP\" before the reboot",
        notMarked},
       {}},
      {"a temporary folder a user may write but not empty", [&] { userFileInWritableTemp(true); }, {},
       {{L"C:\\Windows\\TEMP\\" + rebootName, L""}}},
      // A drive-relative TMP names a folder below the server's working
      // folder, never C:\Temp, which a user may have made.
      {"a drive-relative temporary folder",
       [] {
         testctl::makeDirectory(L"C:\\Temp");
         testctl::setSystemEnvironment({L"TMP=C:Temp"});
         testctl::holdFile(L"C:\\App\\lib\\core.dll", FileHold::RunningImage);
       },
       {"Unable to move C:\\App\\lib\\core.dll to C:Temp\\", notMarked, kIncomplete},
       {{L"C:\\App\\lib\\core.dll", L""}, {L"C:\\App\\lib", L""}, {L"C:\\App", L""}}},
      // The move replaces that name, not the file outside it stands for.
      {"the reboot name taken by a hard link to a file outside",
       [&] {
         testctl::holdFile(L"C:\\App\\lib\\core.dll", FileHold::RunningImage);
         testctl::makeHardLink(L"C:\\Windows\\TEMP\\" + rebootName, L"C:\\Outside\\deep\\d.txt");
       },
       {},
       {{L"C:\\Windows\\TEMP\\" + rebootName, L""}}},
      {"the reboot name taken by a link to a folder outside",
       [&] {
         testctl::holdFile(L"C:\\App\\lib\\core.dll", FileHold::RunningImage);
         testctl::makeLink(L"C:\\Windows\\TEMP\\" + rebootName, L"C:\\Outside");
       },
       {moveFailed,
        "Leaving \"C:\\App\\lib\\core.dll\" unmarked: \"C:\\Windows\\TEMP\\" + foldertest::utf8(rebootName) +
            "\" is taken",
        notMarked, kIncomplete},
       {{L"C:\\App\\lib", L""}, {L"C:\\App", L""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    seedOutside();
    testctl::makeDirectory(L"C:\\Windows\\TEMP");
    testctl::writeFile(L"C:\\App\\readme.txt", "r");
    testctl::writeFile(L"C:\\App\\lib\\core.dll", "c");
    testctl::writeFile(L"C:\\App\\lib\\more\\data.bin", "d");
    testctl::freezeClockAt(2024, 2, 3, 14, 5, 9);
    testctl::setSystemEnvironment({L"TMP=C:\\Windows\\TEMP"});
    c.arm();
    MSIHANDLE session = sessionFor(L"C:\\App");

    EXPECT_EQ(foldertest::runCheckingLevels(CA_RecursiveDeleteFolder, session), 0u);

    std::vector<std::string> expected = {"Performing recursive delete of \"C:\\App\"", "Using \""};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    expected.push_back(kDelete.end);
    expectLines(session, expected);
    EXPECT_THAT(pending(), ElementsAreArray(c.renames));
    expectOutsideIntact();
    EXPECT_TRUE(testctl::pathExists(L"C:\\Outside\\deep\\d.txt"));
    foldertest::expectNothingLeaked();
  }
}

// A hard link in the tree to a read-only file outside: the file's attributes
// and security belong to the file, which both names share. The delete
// removes the name in the tree and leaves the file's attributes; the resets
// refuse the tree; the check passes it.
TEST(FolderAttacks, AHardLinkToAFileOutsideChangesNothingOutside) {
  struct Case {
    const char* label;
    NamedAction action;
    std::function<void()> arm;
    UINT result;
    std::vector<std::string> lines;
    bool treeRemains;
    bool resetStarted = false;
  };
  const std::string deleting = "Performing recursive delete of \"C:\\Tree\"";
  const std::string holds = "\"C:\\Tree\" holds a reparse point: \"C:\\Tree\\hard.txt\"";
  const std::string failed = "Failed to set ACL on \"C:\\Tree\"";
  // The reset lists the folder after the check before it; a hard link made
  // in sub then is seen by the reset itself.
  auto linkDuringTheReset = [] {
    testctl::afterFileEvent(FileMoment::Listed, L"C:\\Tree\\top.txt", [] {
      testctl::afterFileEvent(FileMoment::Listed, L"C:\\Tree\\top.txt",
                              [] { testctl::makeHardLink(L"C:\\Tree\\sub\\hard.txt", L"C:\\Outside\\inner.txt"); });
    });
  };
  const Case cases[] = {
      {"delete", kDelete, [] {}, 0, {deleting, kUsingWindowsTemp, kDelete.end}, false},
      // A name listed as a plain file becomes a hard link to the read-only
      // file outside before it is opened: its name goes, not into the
      // temporary folder to be deleted at reboot, and the file keeps its
      // attribute.
      {"delete, a name swapped for the hard link after its listing", kDelete,
       [] {
         testctl::afterFileEvent(FileMoment::Listed, L"C:\\Tree\\top.txt", [] {
           std::remove(testctl::sandboxPath(L"C:\\Tree\\top.txt").c_str());
           testctl::makeHardLink(L"C:\\Tree\\top.txt", L"C:\\Outside\\inner.txt");
         });
       },
       0, {deleting, kUsingWindowsTemp, kDelete.end}, false},
      // hard.txt is the first entry deleted.
      {"delete that cannot leave the attribute", kDelete,
       [] { testctl::armFault("NtSetInformationFile", 1, 0xC000000D); }, 0,
       {deleting, kUsingWindowsTemp,
        "Leaving \"C:\\Tree\\hard.txt\": it is read-only and has other names, which share its attributes",
        kIncomplete, kDelete.end},
       true},
      {"create", kCreate, [] {}, 1603, {holds, failed}, true},
      {"set", kSet, [] {}, 1603, {holds, failed}, true},
      {"set, linked during the reset", kSet, linkDuringTheReset, 1603,
       {"\"C:\\Tree\" holds a reparse point: \"C:\\Tree\\sub\\hard.txt\"", failed}, true, true},
      {"check", kCheck, [] {}, 0, {kCheck.end}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    seedOutside();
    seedTree(L"C:\\Tree");
    if (!c.resetStarted) testctl::makeHardLink(L"C:\\Tree\\hard.txt", L"C:\\Outside\\inner.txt");
    c.arm();
    MSIHANDLE session = sessionFor(L"C:\\Tree");

    EXPECT_EQ(c.action.action(session), c.result);

    expectLines(session, c.lines);
    expectOutsideIntact();
    for (const auto& rename : testctl::pendingRenames())
      EXPECT_EQ(rename.from.find(L"TEMP"), std::wstring::npos) << foldertest::utf8(rename.from);
    EXPECT_EQ(testctl::pathExists(L"C:\\Tree"), c.treeRemains);
    if (c.action.action != CA_RecursiveDeleteFolder && !c.resetStarted) {
      EXPECT_TRUE(testctl::securitySets().empty());
    }
    foldertest::expectNothingLeaked();
  }
}

// A path written with forward slashes is pinned part by part as one with
// backslashes: a link on it is refused, by the actions that change the disk.
TEST(FolderAttacks, APathWithForwardSlashesIsPinnedPartByPart) {
  const std::wstring named = L"c:/Base/link/Tree";
  for (const NamedAction& a : {kDelete, kCreate, kSet, kCheck}) {
    SCOPED_TRACE(a.label);
    testctl::reset();
    seedOutside();
    seedTree(L"C:\\Real\\Tree");
    testctl::makeDirectory(L"C:\\Base");
    testctl::makeLink(L"C:\\Base\\link", L"C:\\Real");
    MSIHANDLE session = sessionFor(named);

    UINT result = a.action(session);

    if (a.action == CA_CheckReparsePointForFolder) {
      EXPECT_EQ(result, 0u);
      expectLines(session, {a.end});
    } else {
      EXPECT_EQ(result, 1603u);
      expectLines(session, {"\"c:/Base/link/Tree\" lies below the reparse point \"c:/Base/link\""});
    }
    expectTreeAsSeeded(L"C:\\Real\\Tree");
    EXPECT_TRUE(testctl::pathExists(L"C:\\Real\\Tree\\sub\\deep\\d.txt"));
    expectOutsideIntact();
    foldertest::expectNothingLeaked();
  }
}

// The folders above the named one stay held while the action works below
// them: another process that tries to move one away and put a link in its
// place fails, so a reboot mark of a file in use names the tree, not what
// the link leads to.
TEST(FolderAttacks, TheFoldersAboveStayHeldWhileTheActionWorks) {
  struct Case {
    NamedAction action;
    std::wstring trigger;  // opened by the action when the other process tries
    UINT result;
    Renames renames;
  };
  const Case cases[] = {
      {kDelete, L"C:\\Base\\Tree\\sub", 0,
       {{L"C:\\Base\\Tree\\sub\\inner.txt", L""}, {L"C:\\Base\\Tree\\sub", L""}, {L"C:\\Base\\Tree", L""}}},
      {kSet, L"C:\\Base\\Tree\\sub", 0, {}},
      {kCreate, L"C:\\Base\\Tree\\sub", 0, {}},
      {kCheck, L"C:\\Base\\Tree\\sub", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action.label);
    testctl::reset();
    seedOutside();
    // A tree no user may change, so that its marks are made.
    testctl::writeFile(L"C:\\Base\\Tree\\top.txt", "t");
    testctl::writeFile(L"C:\\Base\\Tree\\sub\\inner.txt", "i");
    // No temporary folder: a file in use is marked where it is.
    testctl::setSystemEnvironment({L"Path=C:\\Windows"});
    testctl::holdFile(L"C:\\Base\\Tree\\sub\\inner.txt", FileHold::NoShareDelete);
    testctl::afterFileEvent(FileMoment::Opened, c.trigger, swapForLink(L"C:\\Base"));
    MSIHANDLE session = sessionFor(L"C:\\Base\\Tree");

    EXPECT_EQ(c.action.action(session), c.result);

    EXPECT_FALSE(testctl::pathExists(L"C:\\Base-away"));
    EXPECT_THAT(pending(), ElementsAreArray(c.renames));
    expectOutsideIntact();
    foldertest::expectNothingLeaked();
  }
}

// The reset opens each entry itself from its held folder once its folder's
// list is set: an entry it cannot open stops it (the entry would keep a list
// users may change), and one that became a link after the reset listed it
// is refused, never followed.
TEST(FolderAttacks, TheResetStopsAtAnEntryItCannotTrust) {
  struct Case {
    const char* label;
    NamedAction action;
    std::function<void(HANDLE&)> arm;
    std::vector<std::string> lines;
  };
  const std::string failed = "Failed to set ACL on \"C:\\Tree\"";
  // Another process deletes top.txt and keeps it open: it cannot be opened
  // until that handle closes.
  auto deletePending = [](HANDLE& other) {
    other = CreateFileW(L"C:\\Tree\\top.txt", DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
    FILE_DISPOSITION_INFO disposition = {TRUE};
    EXPECT_TRUE(SetFileInformationByHandle(other, FileDispositionInfo, &disposition, sizeof disposition));
  };
  // The check before the reset lists sub first, the reset then.
  auto swapAfterTheResetListedIt = [](HANDLE&) {
    testctl::afterFileEvent(FileMoment::Listed, L"C:\\Tree\\sub", [] {
      testctl::afterFileEvent(FileMoment::Listed, L"C:\\Tree\\sub", swapForLink(L"C:\\Tree\\sub"));
    });
  };
  const Case cases[] = {
      {"an entry that cannot be opened", kSet, deletePending,
       {"Invoked Function: NtCreateFile\nReturn Code: 5 ", failed}},
      {"an entry that cannot be opened", kCreate, deletePending,
       {"Invoked Function: NtCreateFile\nReturn Code: 5 ", failed}},
      {"an entry swapped for a link after the reset listed it", kSet, swapAfterTheResetListedIt,
       {"\"C:\\Tree\" holds a reparse point: \"C:\\Tree\\sub\"", failed}},
      {"an entry swapped for a link after the reset listed it", kCreate, swapAfterTheResetListedIt,
       {"\"C:\\Tree\" holds a reparse point: \"C:\\Tree\\sub\"", failed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + ", " + c.action.label);
    testctl::reset();
    seedOutside();
    seedTree(L"C:\\Tree");
    HANDLE other = INVALID_HANDLE_VALUE;
    c.arm(other);
    MSIHANDLE session = sessionFor(L"C:\\Tree");

    EXPECT_EQ(c.action.action(session), 1603u);

    expectLines(session, c.lines);
    if (other != INVALID_HANDLE_VALUE) {
      PathSecurity kept = testctl::security(L"C:\\Tree\\top.txt");
      EXPECT_EQ(kept.owner, kSomeone);
      EXPECT_THAT(kept.dacl, ElementsAreArray(everyoneMayWrite().dacl));
      CloseHandle(other);
    }
    expectOutsideIntact();
    foldertest::expectNothingLeaked();
  }
}

// An open that goes through a link to what it names may reach a server (a
// named pipe) that would act as SYSTEM: such opens let it identify the
// caller only.
TEST(FolderAttacks, AnOpenThroughALinkLetsTheServerOnlyIdentifySystem) {
  struct Case {
    const char* label;
    NamedAction action;
    std::wstring named;
    std::function<void()> seed;
    UINT result;
  };
  const Case cases[] = {
      {"set on a link to a folder", kSet, L"C:\\Tree", [] { testctl::makeLink(L"C:\\Tree", L"C:\\Outside"); }, 1603},
      {"set on a link to nothing", kSet, L"C:\\Tree", [] { testctl::makeLink(L"C:\\Tree", L"C:\\Gone"); }, 0},
      {"check below a link", kCheck, L"C:\\Base\\link\\deep",
       [] {
         testctl::makeDirectory(L"C:\\Base");
         testctl::makeLink(L"C:\\Base\\link", L"C:\\Outside");
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    seedOutside();
    c.seed();
    MSIHANDLE session = sessionFor(c.named);

    EXPECT_EQ(c.action.action(session), c.result);

    const auto& opens = testctl::linkFollowingOpens();
    ASSERT_FALSE(opens.empty());
    for (const auto& open : opens) EXPECT_EQ(open.impersonationLevel, 1) << foldertest::utf8(open.path);
    expectOutsideIntact();
    foldertest::expectNothingLeaked();
  }
}

// Whether a folder on a marked path counts as one a user could replace: a
// user who may take it away (DELETE on it, FILE_DELETE_CHILD on its parent)
// and may make something in its place (FILE_ADD_SUBDIRECTORY or
// FILE_ADD_FILE on the parent), or who may empty it (remove the entry on the
// path: DELETE on that entry, FILE_DELETE_CHILD on the folder) and make the
// empty folder a junction where it is (FILE_WRITE_DATA or
// FILE_WRITE_ATTRIBUTES on it); owning an object, WRITE_DAC or WRITE_OWNER on
// it give every right. The held file's mark in C:\App\lib is made or left.
TEST(FolderAttacks, AFolderIsReplaceableByWhatUsersMayDoWithItAndItsParent) {
  struct Case {
    const char* label;
    PathSecurity lib, app;
    bool marked;
    // lib's own mark, made unless a user may move lib away from C:\App
    // and make the emptied C:\App a junction where it is.
    bool libMarked = true;
    PathSecurity core = {kAdmins, {}, false};
  };
  const std::string everyone = "S-1-1-0";
  auto grant = [](const std::string& trustee, DWORD mask, DWORD inheritance = 0) {
    return testctl::AccessEntry{trustee, mask, inheritance, false};
  };
  auto owned = [](const std::string& owner, std::vector<testctl::AccessEntry> dacl = {}) {
    return PathSecurity{owner, std::move(dacl), false};
  };
  const Case cases[] = {
      {"nobody may do anything", owned(kAdmins), owned(kAdmins), true},
      {"delete the folder and add to its parent", owned(kAdmins, {grant(everyone, DELETE)}),
       owned(kAdmins, {grant(everyone, FILE_ADD_SUBDIRECTORY)}), false},
      {"delete the folder only", owned(kAdmins, {grant(everyone, DELETE)}), owned(kAdmins), true},
      {"add to the parent only", owned(kAdmins), owned(kAdmins, {grant(everyone, FILE_ADD_FILE)}), true},
      {"delete below the parent and add files there", owned(kAdmins),
       owned(kAdmins, {grant(everyone, FILE_DELETE_CHILD | FILE_ADD_FILE)}), false, false},
      {"own the folder, add to its parent", owned(kSomeone),
       owned(kAdmins, {grant(everyone, FILE_ADD_SUBDIRECTORY)}), false},
      {"change the folder's list, add to its parent", owned(kAdmins, {grant(everyone, WRITE_DAC)}),
       owned(kAdmins, {grant(everyone, FILE_ADD_SUBDIRECTORY)}), false},
      {"take the folder's ownership, add to its parent", owned(kAdmins, {grant("S-1-5-32-545", WRITE_OWNER)}),
       owned(kAdmins, {grant(everyone, FILE_ADD_SUBDIRECTORY)}), false},
      {"own the parent", owned(kAdmins), owned(kSomeone), false, false},
      {"generic rights", owned(kAdmins, {grant(everyone, GENERIC_ALL)}),
       owned(kAdmins, {grant(everyone, GENERIC_WRITE)}), false, false},
      {"rights that only entries below inherit", owned(kAdmins, {grant(everyone, GENERIC_ALL, 0x0B)}),
       owned(kAdmins, {grant(everyone, GENERIC_ALL, 0x0B)}), true},
      {"rights of trusted accounts", owned("S-1-5-18", {grant(kAdmins, GENERIC_ALL), grant("S-1-5-18", GENERIC_ALL)}),
       owned("S-1-5-21-1-2-3-500", {grant("S-1-5-21-1-2-3-500", GENERIC_ALL)}), true},
      {"write data into the folder and delete in it", owned(kAdmins, {grant(everyone, FILE_ADD_FILE | FILE_DELETE_CHILD)}),
       owned(kAdmins), false},
      {"write the folder's attributes and delete in it",
       owned(kAdmins, {grant(everyone, FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD)}), owned(kAdmins), false},
      {"write data into the folder, own the file in it", owned(kAdmins, {grant(everyone, FILE_ADD_FILE)}),
       owned(kAdmins), false, true, owned(kSomeone)},
      {"write data into the folder only", owned(kAdmins, {grant(everyone, FILE_ADD_FILE)}), owned(kAdmins), true},
      {"delete in the folder only", owned(kAdmins, {grant(everyone, FILE_DELETE_CHILD)}), owned(kAdmins), true},
      {"own the file, no right on the folder", owned(kAdmins), owned(kAdmins), true, true, owned(kSomeone)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    testctl::writeFile(L"C:\\App\\lib\\core.dll", "c");
    // Listed after core.dll, and deleted by the action after its mark: it
    // does not keep a user from emptying lib.
    testctl::writeFile(L"C:\\App\\lib\\zzz.txt", "z");
    testctl::setSecurity(L"C:\\App", c.app);
    testctl::setSecurity(L"C:\\App\\lib", c.lib);
    testctl::setSecurity(L"C:\\App\\lib\\core.dll", c.core);
    testctl::setSystemEnvironment({L"Path=C:\\Windows"});
    testctl::holdFile(L"C:\\App\\lib\\core.dll", FileHold::NoShareDelete);
    MSIHANDLE session = sessionFor(L"C:\\App");

    EXPECT_EQ(CA_RecursiveDeleteFolder(session), 0u);

    Renames marks = {{L"C:\\App", L""}};
    if (c.libMarked) marks.insert(marks.begin(), {L"C:\\App\\lib", L""});
    if (c.marked) marks.insert(marks.begin(), {L"C:\\App\\lib\\core.dll", L""});
    EXPECT_THAT(pending(), ElementsAreArray(marks));
    EXPECT_EQ(foldertest::anyLineHas(session, "could replace \"C:\\App\\lib\""), !c.marked);
    EXPECT_EQ(foldertest::anyLineHas(session, "\"C:\\App\\lib\" unmarked: a user could replace \"C:\\App\""),
              !c.libMarked);
    foldertest::expectNothingLeaked();
  }
}

// The check cannot look into a folder that another process holds without
// sharing reading or writing: a link in it stays unseen, so such a folder
// fails the walk, as one that cannot be listed does. A folder that vanished
// after it was listed holds nothing to check.
TEST(FolderAttacks, TheCheckFailsOnAFolderItCannotOpen) {
  struct Case {
    const char* label;
    std::function<void(HANDLE&)> arm;
    UINT result;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"held without sharing",
       [](HANDLE& other) {
         other = CreateFileW(L"C:\\Tree\\sub", FILE_LIST_DIRECTORY, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
         ASSERT_NE(other, INVALID_HANDLE_VALUE);
       },
       1603, {"Unable to walk \"C:\\Tree\". "}},
      {"vanished after the listing", [](HANDLE&) { testctl::vanishAfterListing(L"C:\\Tree\\sub"); }, 0,
       {"Invoked Function: GetFileAttributes\nReturn Code: 2 ", kCheck.end}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    seedOutside();
    seedTree(L"C:\\Tree");
    testctl::makeLink(L"C:\\Tree\\sub\\deep\\link", L"C:\\Outside");
    HANDLE other = INVALID_HANDLE_VALUE;
    c.arm(other);
    MSIHANDLE session = sessionFor(L"C:\\Tree");

    EXPECT_EQ(foldertest::runCheckingLevels(CA_CheckReparsePointForFolder, session), c.result);

    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    expectLines(session, c.lines);
    expectOutsideIntact();
    foldertest::expectNothingLeaked();
  }
}

// A folder the create action made inherits what users may do in the folder
// above it, and may still be empty when the action makes the next part in
// it: a user who may write it can make it a junction where it is, while the
// action holds it. Nothing is made in a folder that became a link, and what
// the action made goes again (the junction as a link).
TEST(FolderAttacks, AFolderTheCreateMadeThatBecomesALinkStopsIt) {
  struct Case {
    const char* label;
    std::wstring moment;  // missed by the action right before it makes it
    std::string link;     // the folder made a link
  };
  const Case cases[] = {
      {"the named folder's parent", L"C:\\Data\\Made\\Named", "C:\\Data\\Made"},
      {"a parent two levels up", L"C:\\Data\\Made\\Sub", "C:\\Data\\Made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    seedOutside();
    makeOpenFolder(L"C:\\Data");
    testctl::afterFileEvent(FileMoment::Missed, c.moment, [] {
      bool turned = false;
      testctl::asUser(kSomeone, [&] { turned = testctl::turnIntoLink(L"C:\\Data\\Made", L"C:\\Outside"); });
      EXPECT_TRUE(turned);
    });
    std::wstring named = c.moment == L"C:\\Data\\Made\\Named" ? c.moment : L"C:\\Data\\Made\\Sub\\Named";
    MSIHANDLE session = sessionFor(named);

    EXPECT_EQ(CA_CreatePrivilegedFolder(session), 1603u);

    expectLines(session, {"\"" + foldertest::utf8(named) + "\" lies below the reparse point \"" + c.link + "\""});
    EXPECT_FALSE(testctl::pathExists(L"C:\\Data\\Made"));
    EXPECT_FALSE(testctl::pathExists(L"C:\\Outside\\Named"));
    EXPECT_FALSE(testctl::pathExists(L"C:\\Outside\\Sub"));
    expectOutsideIntact();
    foldertest::expectNothingLeaked();
  }
}

// The named folder holds one file a user may delete and lets users write
// it: right after the reset listed that file, the user deletes it and makes
// the empty folder a junction where it is. A lock-down of the junction
// would leave the path leading to what the user chose, so the action fails.
TEST(FolderAttacks, ANamedFolderMadeALinkWhereItIsIsNotReportedLockedDown) {
  for (const NamedAction& a : {kSet, kCreate}) {
    SCOPED_TRACE(a.label);
    testctl::reset();
    seedOutside();
    makeOpenFolder(L"C:\\Data");
    testctl::makeDirectory(L"C:\\Data\\App");
    testctl::setSecurity(L"C:\\Data\\App", {kAdmins, {{"S-1-1-0", 0x1F01FF, 3, false}}, false});
    testctl::writeFile(L"C:\\Data\\App\\f.txt", "f");
    testctl::setSecurity(L"C:\\Data\\App\\f.txt", everyoneMayWrite());
    testctl::afterFileEvent(FileMoment::Listed, L"C:\\Data\\App\\f.txt", [] {
      bool turned = false;
      testctl::asUser(kSomeone, [&] {
        EXPECT_TRUE(DeleteFileW(L"C:\\Data\\App\\f.txt"));
        turned = testctl::turnIntoLink(L"C:\\Data\\App", L"C:\\Outside");
      });
      EXPECT_TRUE(turned);
    });
    MSIHANDLE session = sessionFor(L"C:\\Data\\App");

    EXPECT_EQ(a.action(session), 1603u);

    expectLines(session, {"\"C:\\Data\\App\" is not a valid directory", "Failed to set ACL on \"C:\\Data\\App\""});
    expectOutsideIntact();
    foldertest::expectNothingLeaked();
  }
}
