// The trees the folder-action tests attack: a tree a user may change, a
// folder outside it that a link would lead to, and what another process does
// to them at the worst moment.
#pragma once

#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/quarn/FolderTestSupport.h"
#include "vpn/Installer/Win32/QuarnCustomAction/QuarnCustomAction.h"

namespace foldertrees {

using testctl::PathSecurity;
using testing::ElementsAreArray;

using Action = UINT (*)(MSIHANDLE);

inline const std::string kSomeone = "S-1-5-21-7-7-7-1001";
inline const std::string kAdmins = "S-1-5-32-544";

struct NamedAction {
  const char* label;
  Action action;
  std::string start;
  std::string end;
};
inline const NamedAction kDelete = {"delete", CA_RecursiveDeleteFolder, "Start CA_RecursiveDeleteFolder action",
                                    "End CA_RecursiveDeleteFolder action"};
inline const NamedAction kCreate = {"create on an existing folder", CA_CreatePrivilegedFolder,
                                    "Start CA_CreatePrivilegedFolder action", "End CA_CreatePrivilegedFolder action"};
inline const NamedAction kCheck = {"check", CA_CheckReparsePointForFolder, "Start CA_CheckReparsePointForFolder action",
                                   "End CA_CheckReparsePointForFolder action"};
inline const NamedAction kSet = {"privileged-only set", CA_SetFolderPrivilegedOnly,
                                 "Start CA_SetFolderPrivilegedOnly action", "End CA_SetFolderPrivilegedOnly action"};

inline PathSecurity everyoneMayWrite() { return {kSomeone, {{"S-1-1-0", 0x1F01FF, 3, false}}, false}; }

// C:\Outside holds what a link would lead to: files named as those of the
// tree, one read-only, each with an access list of its own.
inline const std::vector<std::wstring> kOutside = {L"C:\\Outside", L"C:\\Outside\\inner.txt", L"C:\\Outside\\deep",
                                                   L"C:\\Outside\\deep\\d.txt"};
inline void seedOutside() {
  testctl::writeFile(L"C:\\Outside\\inner.txt", "i");
  testctl::writeFile(L"C:\\Outside\\deep\\d.txt", "d");
  testctl::setReadOnly(L"C:\\Outside\\inner.txt", true);
  for (const std::wstring& path : kOutside) testctl::setSecurity(path, everyoneMayWrite());
}

inline void expectOutsideIntact() {
  for (const std::wstring& path : kOutside) {
    SCOPED_TRACE(foldertest::utf8(path));
    EXPECT_TRUE(testctl::pathExists(path));
    PathSecurity now = testctl::security(path);
    EXPECT_EQ(now.owner, kSomeone);
    EXPECT_THAT(now.dacl, ElementsAreArray(everyoneMayWrite().dacl));
    EXPECT_FALSE(now.protectedDacl);
  }
  EXPECT_TRUE(testctl::isReadOnly(L"C:\\Outside\\inner.txt"));
}

// C:\Tree\top.txt, C:\Tree\sub\inner.txt, C:\Tree\sub\deep\d.txt, which a
// user may change: an administrator made the folder and left it open to
// everyone, and what is below it belongs to a user.
inline const wchar_t* const kTreeEntries[] = {
    L"", L"\\top.txt", L"\\sub", L"\\sub\\inner.txt", L"\\sub\\deep", L"\\sub\\deep\\d.txt"};
inline PathSecurity seededSecurity(const std::wstring& below) {
  PathSecurity security = everyoneMayWrite();
  if (below.empty()) security.owner = kAdmins;
  return security;
}
inline void seedTree(const std::wstring& root) {
  testctl::writeFile(root + L"\\top.txt", "t");
  testctl::writeFile(root + L"\\sub\\inner.txt", "i");
  testctl::writeFile(root + L"\\sub\\deep\\d.txt", "d");
  for (const wchar_t* below : kTreeEntries) testctl::setSecurity(root + below, seededSecurity(below));
}

// Another process renames the folder away and leaves a link to C:\Outside
// under its name; a rename of a folder someone holds fails.
inline std::function<void()> swapForLink(const std::wstring& folder, const std::wstring& target = L"C:\\Outside") {
  return [folder, target] {
    if (MoveFileExW(folder.c_str(), (folder + L"-away").c_str(), 0)) testctl::makeLink(folder, target);
  };
}

inline std::vector<std::string> after(const std::vector<std::string>& lines) {
  return std::vector<std::string>(lines.begin() + 1, lines.end());
}

}  // namespace foldertrees
