// Which manifests count as installed, and the folder caches behind it.
#include "CompatTest.h"

#include "InstalledManifests.h"
#include "ManifestTables.h"

#include <gmock/gmock.h>

#include <shlobj.h>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The position in this list is the id that getInstalledConsumers reports for the file: vpn 0, vesk
// 1, brackel 2, ossel 3. The tests compare whole lists, so the order has to stay that of the
// tables.
const std::vector<std::wstring> kDependencyNames = {L"vpn_manifest.json", L"vesk_manifest.json",
                                                     L"brackel_manifest.json", L"ossel_manifest.json"};
// Order matters here as well. These files add nothing to the consumers, which follow from the
// dependency files.
const std::vector<std::wstring> kComponentNames = {L"pelvar.json", L"pelvar64.json", L"pelvar-arm64.json",
                                                    L"pelvar64-kext.json", L"pelvar-arm64-kext.json"};

// Keeps each return value beside its container, because an empty listing with true (nothing
// installed) and an empty listing with false (folder not found) are different outcomes.
struct Listed {
  bool dependencyOk, componentOk, consumersOk;
  std::vector<std::wstring> dependencies, components;
  std::set<int32_t> consumers;
};

// The containers start out empty, so whatever they hold afterwards was put there by these three
// calls.
Listed listAll() {
  Listed l;
  l.dependencyOk = getInstalledDependencyManifests(l.dependencies);
  l.componentOk = getInstalledComponentManifests(l.components);
  l.consumersOk = getInstalledConsumers(l.consumers);
  return l;
}

// Folder and name are joined without a separator, so the folder has to end in a backslash. The
// result keeps the order of the names, which is the order the listings are expected to have.
std::vector<std::wstring> under(const std::wstring& folder, const std::vector<std::wstring>& names) {
  std::vector<std::wstring> paths;
  for (const auto& name : names) paths.push_back(folder + name);
  return paths;
}

// Having nothing installed is a success: all three calls return true with empty results.
TEST_F(CompatTest, NothingInstalledListsNothing) {
  Listed l = listAll();
  EXPECT_TRUE(l.dependencyOk && l.componentOk && l.consumersOk);
  EXPECT_THAT(l.dependencies, IsEmpty());
  EXPECT_THAT(l.components, IsEmpty());
  EXPECT_THAT(l.consumers, IsEmpty());
}

TEST_F(CompatTest, EverythingInstalledIsListedInTableOrder) {
  // Written in reverse so that the order seen is the tables', not the disk's.
  for (auto it = kDependencyNames.rbegin(); it != kDependencyNames.rend(); ++it) installDependency(*it, "{}");
  for (auto it = kComponentNames.rbegin(); it != kComponentNames.rend(); ++it) installComponent(*it, "{}");
  Listed l = listAll();
  EXPECT_TRUE(l.dependencyOk && l.componentOk && l.consumersOk);
  EXPECT_EQ(l.dependencies, under(kDependencyFolder, kDependencyNames));
  EXPECT_EQ(l.components, under(kComponentFolder, kComponentNames));
  EXPECT_THAT(l.consumers, ElementsAre(0, 1, 2, 3));
}

// The consumers follow the two listed files: vesk is 1 and ossel is 3. The unknown
// other_manifest.json adds neither a path nor an id.
TEST_F(CompatTest, OnlyTheFixedNamesCount) {
  installDependency(L"vesk_manifest.json", "{}");
  installDependency(L"ossel_manifest.json", "{}");
  installDependency(L"other_manifest.json", "{}");
  // A known name with something appended is a different name, so the component list stays empty.
  installComponent(L"PELVAR64.JSON.bak", "{}");
  Listed l = listAll();
  EXPECT_EQ(l.dependencies, under(kDependencyFolder, {L"vesk_manifest.json", L"ossel_manifest.json"}));
  EXPECT_THAT(l.consumers, ElementsAre(1, 3));
  EXPECT_THAT(l.components, IsEmpty());
}

// Presence is a matter of the path existing, not of its being a readable file. Code that opens a
// listed path must therefore expect that it may be a directory.
TEST_F(CompatTest, ADirectoryBearingAManifestNameCountsAsPresent) {
  testctl::makeDirectory(kComponentFolder + L"pelvar64.json");
  testctl::makeDirectory(kDependencyFolder + L"brackel_manifest.json");
  Listed l = listAll();
  EXPECT_EQ(l.components, under(kComponentFolder, {L"pelvar64.json"}));
  EXPECT_EQ(l.dependencies, under(kDependencyFolder, {L"brackel_manifest.json"}));
  EXPECT_THAT(l.consumers, ElementsAre(2));
}

TEST_F(CompatTest, AFailingStatCountsAsAbsent) {
  for (const auto& name : kDependencyNames) installDependency(name, "{}");
  // The names are probed in table order with one _wstat each, so the second call is the one for
  // vesk_manifest.json. The other three are still listed and the call still returns true.
  testctl::armFault("_wstat", 2, 0);
  std::vector<std::wstring> paths;
  EXPECT_TRUE(getInstalledDependencyManifests(paths));
  EXPECT_EQ(paths, under(kDependencyFolder, {L"vpn_manifest.json", L"brackel_manifest.json", L"ossel_manifest.json"}));
}

// Callers may pass in a used container. Its old content must not survive, neither on success nor
// on failure.
TEST_F(CompatTest, ListingsEmptyAFilledContainerFirst) {
  installDependency(L"vesk_manifest.json", "{}");
  std::vector<std::wstring> paths = {L"stale"};
  std::set<int32_t> consumers = {0, 3};
  EXPECT_TRUE(getInstalledComponentManifests(paths));
  EXPECT_THAT(paths, IsEmpty());
  EXPECT_TRUE(getInstalledConsumers(consumers));
  EXPECT_THAT(consumers, ElementsAre(1));

  // Also when the folder cannot be found.
  resetFolderCaches();
  // Both containers are filled again, since the calls above have already replaced their content
  // and an empty result would otherwise prove nothing.
  paths = {L"stale"};
  consumers = {0, 3};
  // One fault for each of the three calls below: a failed query leaves nothing in the cache, so
  // every call asks the shell again.
  testctl::armFault("SHGetFolderPathW", 1, static_cast<DWORD>(E_FAIL));
  testctl::armFault("SHGetFolderPathW", 2, static_cast<DWORD>(E_FAIL));
  testctl::armFault("SHGetFolderPathW", 3, static_cast<DWORD>(E_FAIL));
  EXPECT_FALSE(getInstalledDependencyManifests(paths));
  EXPECT_THAT(paths, IsEmpty());
  paths = {L"stale"};
  EXPECT_FALSE(getInstalledComponentManifests(paths));
  EXPECT_THAT(paths, IsEmpty());
  EXPECT_FALSE(getInstalledConsumers(consumers));
  EXPECT_THAT(consumers, IsEmpty());
  // A folder that cannot be found is reported through the return value alone; nothing is logged.
  EXPECT_THAT(lines(), IsEmpty());
}

TEST_F(CompatTest, AFailedFolderQueryIsRetriedAndASuccessfulOneIsKept) {
  installComponent(L"pelvar.json", "{}");
  testctl::armFault("SHGetFolderPathW", 1, static_cast<DWORD>(E_FAIL));
  std::vector<std::wstring> paths = {L"stale"};
  EXPECT_FALSE(getInstalledComponentManifests(paths));
  EXPECT_THAT(paths, IsEmpty());
  // An empty string marks a folder not yet known, which is why the next call asks again.
  EXPECT_TRUE(componentFolder.empty());

  EXPECT_TRUE(getInstalledComponentManifests(paths));
  EXPECT_EQ(paths, under(kComponentFolder, {L"pelvar.json"}));
  EXPECT_EQ(componentFolder, kComponentFolder);
  // The failed query counts too: one failure and one success make 2.
  EXPECT_EQ(testctl::callCount("SHGetFolderPathW"), 2u);

  // The dependency folder is a cache of its own: asked once, then kept.
  std::set<int32_t> consumers;
  EXPECT_TRUE(getInstalledConsumers(consumers));
  EXPECT_EQ(dependencyFolder, kDependencyFolder);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(getComponentFolder());
    EXPECT_TRUE(getDependencyFolder());
    EXPECT_TRUE(getInstalledDependencyManifests(paths));
  }
  // The dependency folder added one query to the two above. The nine calls in the loop added none.
  EXPECT_EQ(testctl::callCount("SHGetFolderPathW"), 3u);
  // A kept folder does not follow a later move of Program Files (x86).
  testctl::setShellFolder(CSIDL_PROGRAM_FILESX86, L"D:\\Programs");
  EXPECT_TRUE(getInstalledComponentManifests(paths));
  EXPECT_EQ(paths, under(kComponentFolder, {L"pelvar.json"}));
}

// The install path is built from whatever the shell reports, with a fixed suffix that ends in a
// backslash.
TEST_F(CompatTest, FolderIsTheShellFolderWithTheProductSuffix) {
  // Has to come before the first listing, because a folder once found is kept.
  testctl::setShellFolder(CSIDL_PROGRAM_FILESX86, L"D:\\Programs");
  testctl::writeFile(L"D:\\Programs\\Brenvok\\Brenvok Halvesse\\Install\\Dependency\\ossel_manifest.json", "{}");
  std::vector<std::wstring> paths;
  EXPECT_TRUE(getInstalledDependencyManifests(paths));
  EXPECT_THAT(paths, ElementsAre(L"D:\\Programs\\Brenvok\\Brenvok Halvesse\\Install\\Dependency\\ossel_manifest.json"));
  EXPECT_TRUE(getComponentFolder());
  EXPECT_EQ(componentFolder, L"D:\\Programs\\Brenvok\\Brenvok Halvesse\\Install\\Component\\");
}

TEST_F(CompatTest, AMovedProgramFilesIsSearchedWhereItIsNowNotWhereItWas) {
  const std::wstring moved = L"D:\\Apps (x86)\\Brenvok\\Brenvok Halvesse\\Install\\";
  testctl::moveShellFolder(CSIDL_PROGRAM_FILESX86, L"D:\\Apps (x86)");
  testctl::writeFile(moved + L"Dependency\\vesk_manifest.json", "{}");
  testctl::writeFile(moved + L"Component\\pelvar64.json", "{}");
  // Left behind in the folder's default place, where nothing is installed any more.
  installDependency(L"vpn_manifest.json", "{}");
  installComponent(L"pelvar.json", "{}");

  // The files left behind bear other names than the moved ones, so a search of the old place would
  // show up as an extra or a wrong entry in each of the three results.
  Listed l = listAll();
  EXPECT_TRUE(l.dependencyOk && l.componentOk && l.consumersOk);
  EXPECT_THAT(l.dependencies, ElementsAre(moved + L"Dependency\\vesk_manifest.json"));
  EXPECT_THAT(l.components, ElementsAre(moved + L"Component\\pelvar64.json"));
  EXPECT_THAT(l.consumers, ElementsAre(1));
}

}  // namespace
