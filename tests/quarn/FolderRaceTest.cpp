// The folder actions against another process that renames a folder of the
// tree away and puts a link in its place at the worst moment, that plants a
// link, or that made a folder on the named path a link: what lies behind
// the link (its files, their attributes, their access lists) stays as it is.
#include "vpn/Installer/Win32/QuarnCustomAction/QuarnCustomAction.h"

#include "tests/quarn/FolderTestSupport.h"
#include "tests/quarn/FolderTrees.h"
#include "vpn/Common/Utility/Win/FileSystem.h"
#include "vpn/Common/Utility/Win/FolderHandles.h"
#include "vpn/Common/Utility/Win/PathPins.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <functional>

using foldertest::sessionFor;
using foldertest::texts;
using foldertest::kIncomplete;
using testctl::FileMoment;

using namespace foldertrees;


// A subfolder swapped for a link after its folder was listed: what its
// handle shows decides, so the delete removes the link, the check and the
// resets refuse it. Swapped after it was opened: it is held, the rename
// fails, and the action ends as for a plain tree.
TEST(FolderRaces, ASubfolderSwappedForALinkIsNeverFollowed) {
  struct Case {
    FileMoment moment;
    NamedAction action;
    UINT result;
    std::vector<std::string> lines;  // after the start line
    bool swapped;
    // A read-only file swapped instead, for a link to this target.
    const wchar_t* fileLinkTarget = nullptr;
    // The swapped file is a plain one, which the delete opens as a file.
    bool plainFile = false;
  };
  const std::string holds = "\"C:\\Tree\" holds a reparse point: \"C:\\Tree\\sub\"";
  const std::vector<std::string> deleting = {"Performing recursive delete of \"C:\\Tree\"",
                                             "Using \"C:\\Windows\\TEMP\" as temporary directory"};
  auto deleted = [&](std::vector<std::string> more) {
    std::vector<std::string> lines = deleting;
    lines.insert(lines.end(), more.begin(), more.end());
    lines.push_back(kDelete.end);
    return lines;
  };
  const Case cases[] = {
      {FileMoment::Listed, kDelete, 0,
       deleted({"Removed reparse point \"C:\\Tree\\sub\" without entering it",
                kIncomplete}),
       true},
      {FileMoment::Listed, kCheck, 1603, {}, true},
      {FileMoment::Listed, kCreate, 1603, {holds, "Failed to set ACL on \"C:\\Tree\""}, true},
      {FileMoment::Listed, kSet, 1603, {holds, "Failed to set ACL on \"C:\\Tree\""}, true},
      {FileMoment::Listed, kDelete, 0,
       deleted({"Removed reparse point \"C:\\Tree\\top.txt\" without entering it", kIncomplete}), true,
       L"C:\\Outside\\inner.txt"},
      {FileMoment::Listed, kDelete, 0,
       deleted({"Removed reparse point \"C:\\Tree\\top.txt\" without entering it", kIncomplete}), true,
       L"C:\\Outside"},
      {FileMoment::Listed, kDelete, 0, deleted({kIncomplete}), true, L"C:\\Outside\\deep\\d.txt", true},
      {FileMoment::Listed, kDelete, 0,
       deleted({"Removed reparse point \"C:\\Tree\\top.txt\" without entering it", kIncomplete}), true,
       L"C:\\Outside", true},
      {FileMoment::Opened, kDelete, 0, deleted({}), false},
      {FileMoment::Opened, kCheck, 0, {kCheck.end}, false},
      {FileMoment::Opened, kCreate, 0, {kCreate.end}, false},
      {FileMoment::Opened, kSet, 0, {kSet.end}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action.label) + (c.moment == FileMoment::Listed ? ", after listing" : ", after opening") +
                 (c.fileLinkTarget ? ", a file for a link to " + foldertest::utf8(c.fileLinkTarget) : "") +
                 (c.plainFile ? ", not read-only" : ""));
    testctl::reset();
    seedOutside();
    seedTree(L"C:\\Tree");
    std::wstring swapped = c.fileLinkTarget ? L"C:\\Tree\\top.txt" : L"C:\\Tree\\sub";
    if (c.fileLinkTarget && !c.plainFile) testctl::setReadOnly(swapped, true);
    testctl::afterFileEvent(c.moment, swapped,
                            c.fileLinkTarget ? swapForLink(swapped, c.fileLinkTarget) : swapForLink(swapped));
    MSIHANDLE session = sessionFor(L"C:\\Tree");

    EXPECT_EQ(c.action.action(session), c.result);

    std::vector<std::string> lines = texts(session);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.action.start);
    EXPECT_EQ(after(lines), c.lines);
    expectOutsideIntact();
    EXPECT_EQ(testctl::pathExists(swapped + L"-away"), c.swapped);
    EXPECT_EQ(testctl::pathExists(L"C:\\Tree"), c.swapped || c.action.action != CA_RecursiveDeleteFolder);
    foldertest::expectNothingLeaked();
  }
}

// The clean-up of a new folder removes what it finds there without following
// a folder swapped for a link meanwhile: swapped after it was listed, the
// link goes and the folder moved away stays, so the tree cannot be removed;
// swapped after it was opened, the rename fails and the tree goes.
TEST(FolderRaces, TheCleanUpRemoveNeverFollowsASwappedFolder) {
  for (FileMoment moment : {FileMoment::Listed, FileMoment::Opened}) {
    bool listed = moment == FileMoment::Listed;
    SCOPED_TRACE(listed ? "after listing" : "after opening");
    testctl::reset();
    seedOutside();
    seedTree(L"C:\\Tree");
    testctl::afterFileEvent(moment, L"C:\\Tree\\sub", swapForLink(L"C:\\Tree\\sub"));

    {
      CPathPins pins;
      ASSERT_EQ(pins.pin(L"C:\\Tree", kFolderAccess | DELETE), CPathPins::Reach::Named);
      if (listed) {
        EXPECT_THROW(Win32FileSystem::remove_all(pins.named()), std::filesystem::filesystem_error);
      } else {
        EXPECT_EQ(Win32FileSystem::remove_all(pins.named()), 6u);
      }
    }

    EXPECT_EQ(testctl::pathExists(L"C:\\Tree\\sub-away\\deep\\d.txt"), listed);
    EXPECT_FALSE(testctl::pathExists(L"C:\\Tree\\sub"));
    EXPECT_EQ(testctl::pathExists(L"C:\\Tree"), listed);
    expectOutsideIntact();
    foldertest::expectNothingLeaked();
  }
}

// A user who may write into the tree plants a link in C:\Tree\sub while the
// action works: as sub is opened, before the action reached its entries, or
// once the walk before the reset has passed sub. The delete removes the link
// only, the check and the resets refuse the tree. Planted during the reset,
// once sub has its new list, the plant fails and the reset ends as for a
// plain tree. Nothing behind the link changes.
TEST(FolderRaces, ALinkPlantedWhileTheTreeIsWorkedOnIsNeverFollowed) {
  struct Case {
    NamedAction action;
    FileMoment moment;
    std::wstring trigger;
    bool secondTime;  // planted at the second such moment, not the first
    bool planted;
    UINT result;
    std::vector<std::string> lines;  // after the start line
  };
  const std::string holds = "\"C:\\Tree\" holds a reparse point: \"C:\\Tree\\sub\\planted\"";
  const std::string failed = "Failed to set ACL on \"C:\\Tree\"";
  const std::wstring sub = L"C:\\Tree\\sub";
  const std::wstring last = L"C:\\Tree\\sub\\deep\\d.txt";
  const Case cases[] = {
      {kDelete, FileMoment::Opened, sub, false, true, 0,
       {"Performing recursive delete of \"C:\\Tree\"", "Using \"C:\\Windows\\TEMP\" as temporary directory",
        "Removed reparse point \"C:\\Tree\\sub\\planted\" without entering it", kDelete.end}},
      {kCheck, FileMoment::Opened, sub, false, true, 1603, {}},
      {kCreate, FileMoment::Opened, sub, false, true, 1603, {holds, failed}},
      {kSet, FileMoment::Opened, sub, false, true, 1603, {holds, failed}},
      {kCreate, FileMoment::Listed, last, false, true, 1603, {holds, failed}},
      {kSet, FileMoment::Listed, last, false, true, 1603, {holds, failed}},
      {kCreate, FileMoment::Listed, last, true, false, 0, {kCreate.end}},
      {kSet, FileMoment::Listed, last, true, false, 0, {kSet.end}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action.label) + " " + foldertest::utf8(c.trigger) + (c.secondTime ? " (second)" : ""));
    testctl::reset();
    seedOutside();
    seedTree(L"C:\\Tree");
    bool planted = false;
    std::function<void()> plant = [&planted] {
      testctl::asUser(kSomeone, [&planted] { planted = testctl::plantLink(L"C:\\Tree\\sub\\planted", L"C:\\Outside"); });
    };
    if (c.secondTime) {
      testctl::afterFileEvent(c.moment, c.trigger, [&] { testctl::afterFileEvent(c.moment, c.trigger, plant); });
    } else {
      testctl::afterFileEvent(c.moment, c.trigger, plant);
    }
    MSIHANDLE session = sessionFor(L"C:\\Tree");

    EXPECT_EQ(c.action.action(session), c.result);

    EXPECT_EQ(planted, c.planted);
    std::vector<std::string> lines = texts(session);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(after(lines), c.lines);
    expectOutsideIntact();
    foldertest::expectNothingLeaked();
  }
}

// A folder on the named path that is a link: the three actions that change
// the disk refuse before they touch anything; the check, which changes
// nothing, walks the tree as before.
TEST(FolderRaces, ALinkOnTheNamedPathIsRefusedAtEachDepth) {
  struct Depth {
    const char* label;
    std::wstring link;
    std::wstring target;
  };
  const Depth depths[] = {
      {"first folder", L"C:\\Base", L"C:\\Real"},
      {"second folder", L"C:\\Base\\Mid", L"C:\\Real\\Mid"},
      {"parent", L"C:\\Base\\Mid\\Deeper", L"C:\\Real\\Mid\\Deeper"},
  };
  const std::wstring named = L"C:\\Base\\Mid\\Deeper\\Tree";
  const std::wstring real = L"C:\\Real\\Mid\\Deeper\\Tree";
  for (const Depth& depth : depths) {
    for (bool exists : {true, false}) {
      for (const NamedAction& a : {kDelete, kCreate, kCheck, kSet}) {
        if (!exists && a.action != CA_CreatePrivilegedFolder) continue;
        SCOPED_TRACE(std::string(a.label) + ", " + depth.label + (exists ? "" : ", named folder absent"));
        testctl::reset();
        seedOutside();
        testctl::makeDirectory(L"C:\\Real\\Mid\\Deeper");
        if (exists) seedTree(real);
        testctl::makeDirectory(depth.link.substr(0, depth.link.rfind(L'\\')) + L"\\");
        testctl::makeLink(depth.link, depth.target);
        MSIHANDLE session = sessionFor(named);

        UINT result = a.action(session);

        std::vector<std::string> lines = texts(session);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], a.start);
        if (a.action == CA_CheckReparsePointForFolder) {
          EXPECT_EQ(result, 0u);
          EXPECT_EQ(after(lines), std::vector<std::string>{a.end});
        } else {
          EXPECT_EQ(result, 1603u);
          EXPECT_EQ(after(lines), std::vector<std::string>{"\"" + foldertest::utf8(named) +
                                                           "\" lies below the reparse point \"" +
                                                           foldertest::utf8(depth.link) + "\""});
        }
        EXPECT_EQ(testctl::pathExists(real), exists);
        if (exists) {
          for (const wchar_t* below : kTreeEntries) {
            SCOPED_TRACE(foldertest::utf8(below));
            PathSecurity now = testctl::security(real + below);
            EXPECT_EQ(now.owner, seededSecurity(below).owner);
            EXPECT_THAT(now.dacl, ElementsAreArray(everyoneMayWrite().dacl));
          }
        }
        EXPECT_TRUE(testctl::pathExists(depth.link));
        expectOutsideIntact();
        foldertest::expectNothingLeaked();
      }
    }
  }
}

// The named folder itself a link: the delete removes the link, the others
// refuse it; nothing behind it changes.
TEST(FolderRaces, ANamedFolderThatIsALinkIsNeverEntered) {
  struct Case {
    NamedAction action;
    UINT result;
    std::vector<std::string> lines;
  };
  const std::string invalid = "\"C:\\Tree\" is not a valid directory";
  const Case cases[] = {
      {kDelete, 0,
       {"Performing recursive delete of \"C:\\Tree\"", "Using \"C:\\Windows\\TEMP\" as temporary directory",
        "Removed reparse point \"C:\\Tree\" without entering it", kDelete.end}},
      {kCheck, 1603, {"Invalid directory \"C:\\Tree\""}},
      {kCreate, 1603, {invalid, "Failed to set ACL on \"C:\\Tree\""}},
      {kSet, 1603, {invalid, "Failed to set ACL on \"C:\\Tree\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action.label);
    testctl::reset();
    seedOutside();
    testctl::makeLink(L"C:\\Tree", L"C:\\Outside");
    MSIHANDLE session = sessionFor(L"C:\\Tree");

    EXPECT_EQ(c.action.action(session), c.result);

    EXPECT_EQ(after(texts(session)), c.lines);
    EXPECT_EQ(testctl::pathExists(L"C:\\Tree"), c.action.action != CA_RecursiveDeleteFolder);
    expectOutsideIntact();
    foldertest::expectNothingLeaked();
  }
}

// A new folder carries its final access list from the moment it appears, so
// a user who may write into its parent can plant nothing in it; the reset
// then finds nothing to refuse. A folder path as the installer writes it
// ends in a backslash.
TEST(FolderRaces, ANewFolderIsClosedToUsersFromItsFirstMoment) {
  for (const std::wstring& named : {std::wstring(L"C:\\Base\\New"), std::wstring(L"C:\\Base\\New\\")}) {
    SCOPED_TRACE(foldertest::utf8(named));
    testctl::reset();
    seedOutside();
    testctl::makeDirectory(L"C:\\Base");
    testctl::setSecurity(L"C:\\Base", everyoneMayWrite());
    PathSecurity atCreation;
    bool planted = true;
    testctl::onDirectoryCreated([&](const std::wstring& created) {
      if (created != L"C:\\Base\\New") return;
      atCreation = testctl::security(created);
      testctl::asUser(kSomeone, [&] { planted = testctl::plantLink(L"C:\\Base\\New\\planted", L"C:\\Outside"); });
    });
    MSIHANDLE session = sessionFor(named);

    EXPECT_EQ(CA_CreatePrivilegedFolder(session), 0u);

    EXPECT_FALSE(planted);
    EXPECT_TRUE(atCreation.protectedDacl);
    EXPECT_THAT(atCreation.dacl, ElementsAreArray(std::vector<testctl::AccessEntry>{
                                     {"S-1-5-18", GENERIC_ALL, 3, false},
                                     {"S-1-5-32-544", GENERIC_ALL, 3, false},
                                     {"S-1-5-32-545", GENERIC_READ | GENERIC_EXECUTE, 3, false}}));
    EXPECT_THAT(texts(session), ElementsAreArray({kCreate.start, kCreate.end}));
    EXPECT_TRUE(testctl::pathExists(L"C:\\Base\\New"));
    EXPECT_FALSE(testctl::pathExists(L"C:\\Base\\New\\planted"));
    expectOutsideIntact();
    foldertest::expectNothingLeaked();
  }
}

// After either reset no entry of the tree is owned by the user who owned it,
// who can then no longer change an access list there.
TEST(FolderRaces, NoOwnerKeepsTheKeys) {
  struct Case {
    const char* label;
    testctl::ProcessToken token;
    std::string owner;
  };
  const Case cases[] = {
      {"as LocalSystem", {"S-1-5-18", true, TokenElevationTypeDefault}, "S-1-5-18"},
      {"as an elevated administrator", {"S-1-5-21-1-2-3-500", true, TokenElevationTypeFull}, "S-1-5-32-544"},
  };
  for (const Case& c : cases) {
    for (const NamedAction& a : {kSet, kCreate}) {
      SCOPED_TRACE(std::string(c.label) + ", " + a.label);
      testctl::reset();
      testctl::setProcessToken(c.token);
      seedTree(L"C:\\Tree");
      MSIHANDLE session = sessionFor(L"C:\\Tree");

      EXPECT_EQ(a.action(session), 0u);

      // The privileged set of the create action makes SYSTEM the owner wherever it runs.
      std::string owner = a.action == CA_CreatePrivilegedFolder ? "S-1-5-18" : c.owner;
      for (const wchar_t* below : kTreeEntries) {
        SCOPED_TRACE(foldertest::utf8(below));
        EXPECT_EQ(testctl::security(std::wstring(L"C:\\Tree") + below).owner, owner);
        bool reopened = false;
        testctl::asUser(kSomeone, [&] {
          HANDLE handle = CreateFileW((std::wstring(L"C:\\Tree") + below).c_str(), WRITE_DAC,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
          reopened = handle != INVALID_HANDLE_VALUE;
          if (reopened) CloseHandle(handle);
        });
        EXPECT_FALSE(reopened);
      }
      foldertest::expectNothingLeaked();
    }
  }
}

// The create action makes each missing folder below the held one above it
// and holds it before it makes the next: a folder it made cannot be swapped
// for a link, and a link or a file that another process puts in the way is
// taken as what it is. A link met stops the action before anything is made
// behind it, and what the action made goes again; nothing outside changes.
TEST(FolderRaces, TheCreateActionMakesNothingBehindWhatIsPutInItsWay) {
  struct Case {
    const char* label;
    std::wstring named;
    std::function<void()> arm;
    UINT result;
    std::vector<std::string> lines;  // after the start line
    std::vector<std::wstring> present, absent;
  };
  auto plantWhenMade = [](const std::wstring& made, const std::wstring& link) {
    testctl::onDirectoryCreated([made, link](const std::wstring& created) {
      if (created != made) return;
      bool planted = false;
      testctl::asUser(kSomeone, [&] { planted = testctl::plantLink(link, L"C:\\Outside"); });
      EXPECT_TRUE(planted);
    });
  };
  const Case cases[] = {
      {"a parent it made swapped for a link", L"C:\\Base\\Made\\New",
       [] {
         testctl::onDirectoryCreated([](const std::wstring& created) {
           if (created == L"C:\\Base\\Made") swapForLink(L"C:\\Base\\Made")();
         });
       },
       0, {kCreate.end}, {L"C:\\Base\\Made\\New"}, {L"C:\\Base\\Made-away", L"C:\\Outside\\New"}},
      {"a link planted in a parent it made", L"C:\\Base\\Made\\Sub\\New",
       [&] { plantWhenMade(L"C:\\Base\\Made", L"C:\\Base\\Made\\Sub"); }, 1603,
       {"\"C:\\Base\\Made\\Sub\\New\" lies below the reparse point \"C:\\Base\\Made\\Sub\""}, {L"C:\\Base"},
       {L"C:\\Base\\Made", L"C:\\Outside\\New"}},
      {"a link planted where it makes the folder", L"C:\\Base\\Made\\New",
       [&] { plantWhenMade(L"C:\\Base\\Made", L"C:\\Base\\Made\\New"); }, 1603,
       {"\"C:\\Base\\Made\\New\" is not a valid directory", "Failed to set ACL on \"C:\\Base\\Made\\New\""},
       {L"C:\\Base"}, {L"C:\\Base\\Made"}},
      {"a file planted where it makes the folder", L"C:\\Base\\New",
       [] {
         testctl::afterFileEvent(FileMoment::Missed, L"C:\\Base\\New",
                                 [] { testctl::writeFile(L"C:\\Base\\New", "planted"); });
       },
       1603, {"Failed to create \"C:\\Base\\New\". filesystem error: create_directories: "},
       {L"C:\\Base\\New"}, {}},
      {"a file planted where it makes a parent", L"C:\\Base\\Made\\New",
       [] {
         testctl::afterFileEvent(FileMoment::Missed, L"C:\\Base\\Made",
                                 [] { testctl::writeFile(L"C:\\Base\\Made", "planted"); });
       },
       1603, {"Failed to create \"C:\\Base\\Made\\New\". filesystem error: create_directories: "},
       {L"C:\\Base\\Made"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    seedOutside();
    testctl::makeDirectory(L"C:\\Base");
    testctl::setSecurity(L"C:\\Base", seededSecurity(L""));
    c.arm();
    MSIHANDLE session = sessionFor(c.named);

    EXPECT_EQ(CA_CreatePrivilegedFolder(session), c.result);

    std::vector<std::string> lines = after(texts(session));
    EXPECT_EQ(lines.size(), c.lines.size()) << testing::PrintToString(lines);
    for (size_t i = 0; i < std::min(lines.size(), c.lines.size()); ++i)
      EXPECT_EQ(lines[i].substr(0, c.lines[i].size()), c.lines[i]);
    for (const std::wstring& path : c.present) EXPECT_TRUE(testctl::pathExists(path)) << foldertest::utf8(path);
    for (const std::wstring& path : c.absent) EXPECT_FALSE(testctl::pathExists(path)) << foldertest::utf8(path);
    expectOutsideIntact();
    EXPECT_TRUE(testctl::pathExists(L"C:\\Outside"));
    EXPECT_EQ(testctl::security(L"C:\\Outside").owner, kSomeone);
    foldertest::expectNothingLeaked();
  }
}
