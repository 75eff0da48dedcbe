// CA_RecursiveDeleteFolder with RecursiveDeleteDirectory and
// FileRenameDeleteOnReboot on the simulated disks.
#include "vpn/Installer/Win32/QuarnCustomAction/QuarnCustomAction.h"

#include "tests/quarn/FolderTestSupport.h"

#include <gmock/gmock.h>

using foldertest::sessionFor;
using foldertest::texts;
using testctl::FileHold;
using testctl::FileMoment;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

const std::string kStart = "Start CA_RecursiveDeleteFolder action";
const std::string kEnd = "End CA_RecursiveDeleteFolder action";
const std::string kNoTemporary =
    "Unable to determine temporary directory, may not be able to delete in-use files without reboot";
const std::string kNoVariable = "Failed to retrieve temporary directory enviroment variable (TMP or TEMP)";
const std::string kPerforming = "Performing recursive delete of \"C:\\App\"";
const std::wstring kRebootName = L"Orvalink_delete_after_reboot_14050903022024_core.dll";

// C:\App with files and folders two levels deep; core.dll is the one tests hold.
void seedApp() {
  testctl::makeDirectory(L"C:\\Windows\\TEMP");
  testctl::writeFile(L"C:\\App\\readme.txt", "r");
  testctl::writeFile(L"C:\\App\\lib\\core.dll", "c");
  testctl::writeFile(L"C:\\App\\lib\\more\\data.bin", "d");
  testctl::writeFile(L"C:\\App\\zeta\\z.txt", "z");
  testctl::freezeClockAt(2024, 2, 3, 14, 5, 9);
}

void seedOutside() {
  testctl::writeFile(L"C:\\Outside\\kept.txt", "k");
  testctl::setReadOnly(L"C:\\Outside\\kept.txt", true);
}

using foldertest::Renames;
using foldertest::kStatusAccessDenied;
using foldertest::kStatusNoMoreFiles;
using foldertest::kIncomplete;
using foldertest::kUsingWindowsTemp;
Renames pending() { return foldertest::pendingRenames(); }

// The next query of a listing, right after `moment` at `path`, fails with `status`.
void failNextListingAfter(testctl::FileMoment moment, const std::wstring& path, DWORD status) {
  testctl::afterFileEvent(moment, path, [status] { testctl::armFault("NtQueryDirectoryFile", 1, status); });
}

}  // namespace

// The installer's folder paths end in a backslash; the folder is removed
// all the same. Each entry goes through its own handle, and only the
// read-only files need an attribute change besides.
TEST(RecursiveDelete, RemovesAPlainTreeWithReadOnlyFiles) {
  for (const std::wstring& folder : {std::wstring(L"C:\\App"), std::wstring(L"C:\\App\\")}) {
    SCOPED_TRACE(foldertest::utf8(folder));
    testctl::reset();
    seedApp();
    testctl::setReadOnly(L"C:\\App\\lib\\more\\data.bin", true);
    testctl::setReadOnly(L"C:\\App\\readme.txt", true);
    MSIHANDLE session = sessionFor(folder);

    EXPECT_EQ(foldertest::runCheckingLevels(CA_RecursiveDeleteFolder, session), 0u);

    EXPECT_THAT(texts(session), ElementsAre(kStart, "Performing recursive delete of \"" + foldertest::utf8(folder) + "\"",
                                            kUsingWindowsTemp, kEnd));
    EXPECT_FALSE(testctl::pathExists(L"C:\\App"));
    EXPECT_TRUE(testctl::pendingRenames().empty());
    // Four files and four folders, each deleted through its handle, and two attributes.
    EXPECT_EQ(testctl::callCount("NtSetInformationFile"), 8u + 2u);
    foldertest::expectNothingLeaked();
  }
}

TEST(RecursiveDelete, FilesInUseAreMovedOrMarkedAndFoldersThatStayAreMarkedAfterTheirContents) {
  struct Case {
    const char* label;
    std::vector<std::wstring> environment;
    FileHold hold;
    std::vector<std::string> lines;  // between the performing line and the end line
    Renames renames;
    bool appRemoved;
    bool rebootNameTaken = false;  // a file of the reboot name is in C:\Windows\TEMP already
  };
  const std::wstring moved = L"C:\\Windows\\TEMP\\" + kRebootName;
  const std::wstring onD = L"D:\\Temp\\" + kRebootName;
  const std::string mark = "Failed to mark file \"C:\\App\\lib\\core.dll\" for delete after reboot";
  const Case cases[] = {
      {"running image, TMP on C:", {L"TMP=C:\\Windows\\TEMP"}, FileHold::RunningImage,
       {kUsingWindowsTemp}, {{moved, L""}}, true},
      {"open without share-delete, TMP on C:", {L"TMP=C:\\Windows\\TEMP"}, FileHold::NoShareDelete,
       {kUsingWindowsTemp,
        "Unable to move C:\\App\\lib\\core.dll to C:\\Windows\\TEMP\\Orvalink_delete_after_reboot_14050903022024_core.dll",
        mark, kIncomplete},
       {{L"C:\\App\\lib\\core.dll", L""}, {L"C:\\App\\lib", L""}, {L"C:\\App", L""}}, false},
      {"running image, TMP on D:", {L"TMP=D:\\Temp"}, FileHold::RunningImage,
       {"Using \"D:\\Temp\" as temporary directory",
        "Unable to move C:\\App\\lib\\core.dll to D:\\Temp\\Orvalink_delete_after_reboot_14050903022024_core.dll",
        mark, kIncomplete},
       {{L"C:\\App\\lib\\core.dll", L""}, {L"C:\\App\\lib", L""}, {L"C:\\App", L""}}, false},
      {"no TMP or TEMP", {L"Path=C:\\Windows"}, FileHold::RunningImage,
       {kNoVariable, kNoTemporary, kIncomplete},
       {{L"C:\\App\\lib\\core.dll", L""}, {L"C:\\App\\lib", L""}, {L"C:\\App", L""}}, false},
      {"empty TMP, TEMP not asked", {L"TMP=", L"TEMP=C:\\Windows\\TEMP"}, FileHold::RunningImage,
       {kNoTemporary, kIncomplete},
       {{L"C:\\App\\lib\\core.dll", L""}, {L"C:\\App\\lib", L""}, {L"C:\\App", L""}}, false},
      {"Tmp is not TMP", {L"Tmp=D:\\Temp", L"TEMP=C:\\Windows\\TEMP"}, FileHold::RunningImage,
       {kUsingWindowsTemp}, {{moved, L""}}, true},
      {"TMP ends in a backslash", {L"TMP=C:\\Windows\\TEMP\\"}, FileHold::RunningImage,
       {"Using \"C:\\Windows\\TEMP\\\" as temporary directory"}, {{moved, L""}}, true},
      {"a file of the reboot name is replaced", {L"TMP=C:\\Windows\\TEMP"}, FileHold::RunningImage,
       {kUsingWindowsTemp}, {{moved, L""}}, true, true},
      {"first TMP wins", {L"=C:=C:\\", L"TMPX=D:\\Temp", L"TMP=C:\\Windows\\TEMP", L"TMP=D:\\Temp"},
       FileHold::RunningImage, {kUsingWindowsTemp}, {{moved, L""}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    seedApp();
    testctl::makeDirectory(L"D:\\Temp");
    testctl::setSystemEnvironment(c.environment);
    // The process's own TMP must not steer where SYSTEM moves files.
    testctl::setProcessEnvironment({L"TMP=C:\\Users\\someone\\Temp", L"TEMP=C:\\Users\\someone\\Temp"});
    testctl::holdFile(L"C:\\App\\lib\\core.dll", c.hold);
    if (c.rebootNameTaken) testctl::writeFile(moved, "stale");
    MSIHANDLE session = sessionFor(L"C:\\App");

    EXPECT_EQ(foldertest::runCheckingLevels(CA_RecursiveDeleteFolder, session), 0u);

    std::vector<std::string> expected = {kStart, kPerforming};
    for (const std::string& line : c.lines) expected.push_back(line);
    expected.push_back(kEnd);
    std::vector<std::string> lines = texts(session);
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_THAT(lines[i], HasSubstr(expected[i])) << i;
    EXPECT_THAT(pending(), ElementsAreArray(c.renames));
    EXPECT_EQ(testctl::pathExists(L"C:\\App"), !c.appRemoved);
    EXPECT_FALSE(testctl::pathExists(L"C:\\App\\readme.txt"));
    EXPECT_FALSE(testctl::pathExists(L"C:\\App\\zeta"));
    if (c.appRemoved) {
      EXPECT_TRUE(testctl::pathExists(L"C:\\Windows\\TEMP\\" + kRebootName));
    }
    foldertest::expectNothingLeaked();
  }
}

TEST(RecursiveDelete, ReparsePointsAreRemovedAsLinksAndNeverEntered) {
  seedApp();
  seedOutside();
  testctl::makeLink(L"C:\\App\\lib\\dirlink", L"C:\\Outside");
  testctl::makeLink(L"C:\\App\\filelink.txt", L"C:\\Outside\\kept.txt");
  MSIHANDLE session = sessionFor(L"C:\\App");

  EXPECT_EQ(foldertest::runCheckingLevels(CA_RecursiveDeleteFolder, session), 0u);

  EXPECT_THAT(texts(session), ElementsAre(kStart, kPerforming, kUsingWindowsTemp,
                                          "Removed reparse point \"C:\\App\\filelink.txt\" without entering it",
                                          "Removed reparse point \"C:\\App\\lib\\dirlink\" without entering it", kEnd));
  EXPECT_FALSE(testctl::pathExists(L"C:\\App"));
  EXPECT_TRUE(testctl::pathExists(L"C:\\Outside\\kept.txt"));
  EXPECT_TRUE(testctl::isReadOnly(L"C:\\Outside\\kept.txt"));
}

TEST(RecursiveDelete, ALinkThatCannotBeRemovedStaysUnmarkedAndFailsItsParent) {
  seedApp();
  seedOutside();
  testctl::makeLink(L"C:\\App\\lib\\dirlink", L"C:\\Outside");
  // lib lists core.dll, dirlink, more: the link is the second deletion.
  testctl::armFault("NtSetInformationFile", 2, kStatusAccessDenied);
  MSIHANDLE session = sessionFor(L"C:\\App");

  EXPECT_EQ(foldertest::runCheckingLevels(CA_RecursiveDeleteFolder, session), 0u);

  std::vector<std::string> lines = testctl::infoLines(session);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_THAT(lines[3], HasSubstr("Invoked Function: NtSetInformationFile\nReturn Code: 5 "));
  EXPECT_THAT(lines[3], HasSubstr("Unable to remove reparse point \"C:\\App\\lib\\dirlink\""));
  EXPECT_EQ(foldertest::textOf(lines[4]), kIncomplete);
  EXPECT_TRUE(testctl::pathExists(L"C:\\App\\lib\\dirlink"));
  EXPECT_THAT(pending(), ElementsAre(std::pair<std::wstring, std::wstring>{L"C:\\App\\lib", L""},
                                     std::pair<std::wstring, std::wstring>{L"C:\\App", L""}));
  EXPECT_TRUE(testctl::pathExists(L"C:\\Outside\\kept.txt"));
}

TEST(RecursiveDelete, AFolderThatIsALinkLosesOnlyTheLink) {
  struct Case {
    const char* label;
    bool removeFails;
  };
  for (const Case& c : {Case{"removed", false}, Case{"removal fails", true}}) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    seedOutside();
    testctl::makeLink(L"C:\\Top", L"C:\\Outside");
    if (c.removeFails) testctl::armFault("NtSetInformationFile", 1, kStatusAccessDenied);
    MSIHANDLE session = sessionFor(L"C:\\Top");

    EXPECT_EQ(foldertest::runCheckingLevels(CA_RecursiveDeleteFolder, session), 0u);

    std::vector<std::string> lines = texts(session);
    EXPECT_EQ(lines.back(), kEnd);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kIncomplete), c.removeFails ? 1 : 0);
    EXPECT_EQ(testctl::pathExists(L"C:\\Top"), c.removeFails);
    EXPECT_TRUE(testctl::pathExists(L"C:\\Outside\\kept.txt"));
    EXPECT_TRUE(testctl::isReadOnly(L"C:\\Outside\\kept.txt"));
    EXPECT_TRUE(testctl::pendingRenames().empty());
  }
}

TEST(RecursiveDelete, NoFolderNoDelete) {
  for (const std::wstring& folder : {std::wstring(L"C:\\App\\readme.txt"), std::wstring(L"C:\\None"), std::wstring()}) {
    SCOPED_TRACE(foldertest::utf8(folder));
    testctl::reset();
    seedApp();
    MSIHANDLE session = sessionFor(folder);

    EXPECT_EQ(foldertest::runCheckingLevels(CA_RecursiveDeleteFolder, session), 1603u);

    EXPECT_THAT(texts(session), ElementsAre(kStart, "Directory \"" + foldertest::utf8(folder) + "\" does not exitst"));
    EXPECT_TRUE(testctl::pathExists(L"C:\\App\\readme.txt"));
    EXPECT_EQ(testctl::callCount("NtSetInformationFile"), 0u);
  }
}

TEST(RecursiveDelete, WhatGoesWrongInTheWalkIsLoggedAndTheRestIsDeleted) {
  struct Case {
    const char* label;
    std::function<void()> arm;
    std::vector<std::string> lines;  // parts, between the temporary-folder line and the end line
    Renames renames;
  };
  const Case cases[] = {
      {"vanishing file", [] { testctl::vanishAfterListing(L"C:\\App\\lib\\core.dll"); },
       {"Failed to mark file \"C:\\App\\lib\\core.dll\" for delete after reboot"}, {}},
      {"folder in use", [] { testctl::holdFolder(L"C:\\App"); }, {kIncomplete}, {{L"C:\\App", L""}}},
      // more's listing fails once it handed out its last entry: everything
      // was listed, so everything goes.
      {"a later query of a listing fails",
       [] { failNextListingAfter(FileMoment::Listed, L"C:\\App\\lib\\more\\data.bin", kStatusAccessDenied); },
       {"Invoked Function: FindNextFile\nReturn Code: 5 "}, {}},
      // lib's listing ends before its first entry: lib cannot be removed.
      {"a listing that ends at once",
       [] { failNextListingAfter(FileMoment::Opened, L"C:\\App\\lib", kStatusNoMoreFiles); },
       {kIncomplete}, {{L"C:\\App\\lib", L""}, {L"C:\\App", L""}}},
      {"the first query of lib's listing fails",
       [] { failNextListingAfter(FileMoment::Opened, L"C:\\App\\lib", kStatusAccessDenied); },
       {"Invoked Function: FindFirstFile\nReturn Code: 5 ", kIncomplete}, {{L"C:\\App", L""}}},
      // core.dll is the first entry deleted.
      {"the deletion fails: moved", [] { testctl::armFault("NtSetInformationFile", 1, kStatusAccessDenied); }, {},
       {{L"C:\\Windows\\TEMP\\" + kRebootName, L""}}},
      {"clearing the read-only bit fails",
       [] {
         testctl::setReadOnly(L"C:\\App\\lib\\core.dll", true);
         testctl::armFault("NtSetInformationFile", 1, kStatusAccessDenied);
       },
       {}, {{L"C:\\Windows\\TEMP\\" + kRebootName, L""}}},
      // The move goes through the file's handle; the mark is the first MoveFileExW.
      {"mark fails after the move",
       [] {
         testctl::holdFile(L"C:\\App\\lib\\core.dll", FileHold::RunningImage);
         testctl::armFault("MoveFileExW", 1, ERROR_ACCESS_DENIED);
       },
       {"Unable to mark file C:\\Windows\\TEMP\\" + foldertest::utf8(kRebootName) + " for deletion",
        "Failed to mark file \"C:\\App\\lib\\core.dll\" for delete after reboot"},
       {}},
      {"environment block cannot be made",
       [] {
         testctl::armFault("CreateEnvironmentBlock", 1, ERROR_ACCESS_DENIED);
         testctl::armFault("CreateEnvironmentBlock", 2, ERROR_ACCESS_DENIED);
         testctl::holdFile(L"C:\\App\\lib\\core.dll", FileHold::RunningImage);
       },
       {kIncomplete}, {{L"C:\\App\\lib\\core.dll", L""}, {L"C:\\App\\lib", L""}, {L"C:\\App", L""}}},
      {"environment block cannot be destroyed",
       [] { testctl::armFault("DestroyEnvironmentBlock", 1, ERROR_INVALID_PARAMETER); }, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    seedApp();
    c.arm();
    MSIHANDLE session = sessionFor(L"C:\\App");

    EXPECT_EQ(foldertest::runCheckingLevels(CA_RecursiveDeleteFolder, session), 0u);

    std::vector<std::string> lines = testctl::infoLines(session);
    std::vector<std::string> work;
    bool after = false;
    for (const std::string& line : lines) {
      std::string text = foldertest::textOf(line);
      if (text == kEnd) break;
      if (after) work.push_back(line);
      if (text == kUsingWindowsTemp || text == kNoTemporary) after = true;
    }
    ASSERT_EQ(work.size(), c.lines.size()) << testing::PrintToString(lines);
    for (size_t i = 0; i < work.size(); ++i) EXPECT_THAT(work[i], HasSubstr(c.lines[i])) << i;
    EXPECT_EQ(foldertest::textOf(lines.back()), kEnd);
    EXPECT_THAT(pending(), ElementsAreArray(c.renames));
    EXPECT_FALSE(testctl::pathExists(L"C:\\App\\zeta\\z.txt"));
    // A failed destroy keeps what it was to release, as on Windows.
    if (std::string(c.label) != "environment block cannot be destroyed") foldertest::expectNothingLeaked();
  }
}

TEST(RecursiveDelete, EnvironmentFailuresAreWarnings) {
  testctl::armFault("CreateEnvironmentBlock", 1, ERROR_ACCESS_DENIED);
  testctl::armFault("DestroyEnvironmentBlock", 1, ERROR_INVALID_PARAMETER);
  seedApp();
  MSIHANDLE session = sessionFor(L"C:\\App");

  EXPECT_EQ(foldertest::runCheckingLevels(CA_RecursiveDeleteFolder, session), 0u);

  std::vector<std::string> lines = testctl::infoLines(session);
  ASSERT_EQ(lines.size(), 6u);
  // TMP: no block; TEMP: found, and its block not destroyed.
  EXPECT_THAT(lines[2], HasSubstr("Function: GetSystemEnvironmentVariable\n"));
  EXPECT_THAT(lines[2], HasSubstr("Invoked Function: CreateEnvironmentBlock\nReturn Code: 5 "));
  EXPECT_THAT(lines[3], HasSubstr("Invoked Function: DestroyEnvironmentBlock\nReturn Code: 87 "));
  EXPECT_EQ(foldertest::textOf(lines[4]), kUsingWindowsTemp);
  EXPECT_FALSE(testctl::pathExists(L"C:\\App"));
}

TEST(RecursiveDelete, UnconvertiblePathsShowAsNullText) {
  seedApp();
  testctl::armFault("WideCharToMultiByte", 1, ERROR_NO_UNICODE_TRANSLATION);
  MSIHANDLE session = sessionFor(L"C:\\App");

  EXPECT_EQ(foldertest::runCheckingLevels(CA_RecursiveDeleteFolder, session), 0u);

  EXPECT_EQ(texts(session)[1], "Performing recursive delete of \"(null)\"");
}

// The named entry is found but cannot be held: its folder's listing tells
// what it is. A folder is left as it is and reported as not removed; a file
// is no folder to delete.
TEST(RecursiveDelete, ANamedEntryThatCannotBeHeldIsLeftAsItIs) {
  struct Case {
    const char* label;
    std::wstring folder;
    UINT result;
    std::vector<std::string> lines;  // after the start line
  };
  const Case cases[] = {
      {"a folder", L"C:\\App", 0,
       {kPerforming, kUsingWindowsTemp, "Invoked Function: NtCreateFile\nReturn Code: 32 ", kIncomplete, kEnd}},
      {"a file", L"C:\\App\\readme.txt", 1603, {"Directory \"C:\\App\\readme.txt\" does not exitst"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    seedApp();
    // Another process holds the entry for writing and shares nothing.
    HANDLE writer = CreateFileW(c.folder.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    MSIHANDLE session = sessionFor(c.folder);

    EXPECT_EQ(foldertest::runCheckingLevels(CA_RecursiveDeleteFolder, session), c.result);

    std::vector<std::string> lines = testctl::infoLines(session);
    EXPECT_EQ(lines.size(), c.lines.size() + 1);
    for (size_t i = 1; i < std::min(lines.size(), c.lines.size() + 1); ++i)
      EXPECT_THAT(lines[i], HasSubstr(c.lines[i - 1])) << i;
    EXPECT_TRUE(testctl::pathExists(L"C:\\App\\lib\\core.dll"));
    EXPECT_TRUE(testctl::pendingRenames().empty());
    CloseHandle(writer);
    foldertest::expectNothingLeaked();
  }
}
