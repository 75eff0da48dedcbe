/*
 * Checks how the text of a dependency manifest, which says what a consumer needs of a component,
 * becomes a DependencyManifest, a result code and an error text. Edited copies of a fixture go
 * through the probe, one or two changes at a time, and the code shows where reading stopped. The
 * manifest's own keys come first, then each entry with its condition and its require list. These
 * two lists follow different rules: all elements of a condition are merged into the entry, while a
 * require list counts by its first element.
 */
#include "ManifestTables.h"
#include "ManifestTestSupport.h"

#include <utility>
#include <vector>

namespace {

using Edits = std::vector<std::pair<std::string, std::string>>;

// The tests share this one copy and edit duplicates of it. The search texts below are written
// against its exact spacing.
const std::string& base() {
  static const std::string text = fixture("dependency.json");
  return text;
}

// Takes the text to start from, so that the fixture with two entries can be edited in the same way
// as the base. Each edit sees the outcome of those before it.
std::string edited(const std::string& text, const Edits& edits) {
  std::string out = text;
  for (const auto& [find, replace] : edits) out = mutate(out, find, replace);
  return out;
}
std::string edited(const Edits& edits) { return edited(base(), edits); }

// The starting values are ones that no row expects, so a code or an error text that the reader
// fails to set cannot pass for a result.
DependencyManifest read(const std::string& text, ManifestResult& code, std::string& errorText) {
  code = -1;
  errorText = "stale";
  return ManifestTextProbe::dependency(text, code, errorText);
}

// Renaming a key removes it: other keys are ignored.
std::pair<std::string, std::string> drop(const std::string& key) { return {"\"" + key + "\":", "\"" + key + "_\":"}; }
std::pair<std::string, std::string> set(const std::string& key, const std::string& oldValue, const std::string& raw) {
  return {"\"" + key + "\": " + oldValue, "\"" + key + "\": " + raw};
}

// The entry's "condition" and "require" values of the fixture, whole.
const std::string kCondition = R"([
                        {
                            "architecture": "x64",
                            "platform": "windows",
                            "min_os_version": "10.0.17763",
                            "max_os_version": "10.0.22631"
                        }
                    ])";
const std::string kRequireStart = "\"require\": [\n                        {\n                            \"version\": \"3.1.0.7\",";

// Searches for the whole old value, including its line breaks and indentation, so kCondition has
// to match the fixture character by character.
std::pair<std::string, std::string> condition(const std::string& raw) { return {"\"condition\": " + kCondition, "\"condition\": " + raw}; }
// Replaces the require value by `raw`, keeping the old one under another key.
std::pair<std::string, std::string> require(const std::string& raw) {
  // Matches the opening of the list alone. With [] as the new value the text becomes "require":
  // [], "old_require": [ and the old elements follow under the ignored key, which keeps the
  // brackets in balance.
  return {"\"require\": [", "\"require\": " + raw + ", \"old_require\": ["};
}

// The condition and the first require element have no types of their own in the result: their
// values end up directly in the entry, next to its id and display name. Required interfaces keep
// the order of the text.
TEST(DependencyManifestTextTest, ReadsTheBaseManifestFieldByField) {
  ManifestResult code;
  std::string errorText;
  DependencyManifest m = read(base(), code, errorText);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(errorText, "");
  EXPECT_EQ(m.consumerId, static_cast<int32_t>(ConsumerId::brackel));
  EXPECT_EQ(m.displayName, "Brackel");
  EXPECT_EQ(m.version, valid(5, 2, 1));
  ASSERT_EQ(m.dependencies.size(), 1u);
  const DependencyEntry& e = m.dependencies[0];
  EXPECT_EQ(e.componentId, 0);
  EXPECT_EQ(e.displayName, "Ludric for Brackel");
  EXPECT_EQ(e.architecture, static_cast<int32_t>(Architecture::x64));
  EXPECT_EQ(e.platform, static_cast<int32_t>(Platform::windows));
  EXPECT_EQ(e.minOsVersion, valid(10, 0, 17763));
  EXPECT_EQ(e.maxOsVersion, valid(10, 0, 22631));
  EXPECT_EQ(e.requiredVersion, valid(3, 1, 0, 7));
  ASSERT_EQ(e.requiredInterfaces.size(), 2u);
  EXPECT_EQ(e.requiredInterfaces[0].apiId, static_cast<int32_t>(LudricApiId::brackel));
  EXPECT_EQ(e.requiredInterfaces[0].version, valid(1, 2));
  EXPECT_EQ(e.requiredInterfaces[1].apiId, static_cast<int32_t>(LudricApiId::vpn));
  EXPECT_EQ(e.requiredInterfaces[1].version, valid(1, 4));
}

// The rows with two faults fix the reading order: type before id, the manifest's version before
// its entries, and within an entry display_name, then type, then id. Most faults have a code for a
// missing key and another for a bad value. Code 25 is shared: it stands for a bad version in the
// require element as well as in a required interface, although a missing interface version has its
// own code, 28.
TEST(DependencyManifestTextTest, EachKeyFailureGivesItsCodeInReadingOrder) {
  // The closing quote is part of the search text, so it cannot match the longer interface ids,
  // which go on with .api.
  const std::string entryId = "\"id\": \"com.brenvok.halvesse.ludric\"";
  // A condition has to be a list of objects. Written directly, its members are plain strings in
  // which no architecture can be found, so the code is 18, the same as for an empty list or a
  // string. Architecture is checked before platform, hence 20 when platform alone is absent. A
  // require value gives 30 when its first element is missing or has neither version nor
  // interfaces; keys written directly fail in the same way.
  struct Case {
    const char* name;
    Edits edits;
    ManifestResult code;
  } cases[] = {
      {"type missing", {{"\"type\": \"module\"", "\"t\": \"module\""}}, 7},
      {"type component", {set("type", "\"module\"", "\"component\"")}, 8},
      {"type and id missing", {{"\"type\": \"module\"", "\"t\": 1"}, {"\"id\": \"com.brenvok.halvesse.brackel\"", "\"i\": 0"}}, 7},
      {"id missing", {{"\"id\": \"com.brenvok.halvesse.brackel\"", "\"id_\": 0"}}, 4},
      {"id the component", {{"\"com.brenvok.halvesse.brackel\"", "\"com.brenvok.halvesse.ludric\""}}, 9},
      {"display_name missing", {{"\"display_name\": \"Brackel\"", "\"name\": \"Brackel\""}}, 6},
      {"version missing", {{"\"version\": \"5.2.1\"", "\"v\": \"5.2.1\""}}, 5},
      {"version invalid", {set("version", "\"5.2.1\"", "\"5.2.1.\"")}, 10},
      {"version and entry bad", {set("version", "\"5.2.1\"", "true"), {entryId, "\"id\": 7"}}, 10},
      {"dependencies missing", {drop("dependencies")}, 11},
      {"entry display_name missing", {{"\"display_name\": \"Ludric for Brackel\"", "\"name\": 1"}}, 12},
      {"entry display_name and type missing", {{"\"display_name\": \"Ludric for Brackel\"", "\"name\": 1"},
                                               {"\"type\": \"component\"", "\"t\": 1"}}, 12},
      {"entry type missing", {{"\"type\": \"component\"", "\"t\": 1"}}, 15},
      {"entry type module", {set("type", "\"component\"", "\"module\"")}, 16},
      {"entry type and id missing", {{"\"type\": \"component\"", "\"t\": 1"}, {entryId, "\"i\": 1"}}, 15},
      {"entry id missing", {{entryId, "\"i\": 1"}}, 13},
      {"entry id invalid", {{entryId, "\"id\": \"com.brenvok.halvesse.ludric.api.vpn\""}}, 14},
      {"condition missing", {drop("condition")}, 17},
      {"condition keys written directly", {condition(R"({"architecture": "x64", "platform": "windows"})")}, 18},
      {"condition empty", {condition("[]")}, 18},
      {"condition a string", {condition("\"x64\"")}, 18},
      {"condition without architecture", {condition(R"([{"platform": "windows"}])")}, 18},
      {"condition without platform", {condition(R"([{"architecture": "x64"}])")}, 20},
      {"architecture amd64", {set("architecture", "\"x64\"", "\"amd64\"")}, 19},
      {"platform capitalised", {set("platform", "\"windows\"", "\"Windows\"")}, 21},
      {"min_os_version invalid", {set("min_os_version", "\"10.0.17763\"", "\"x\"")}, 22},
      {"max_os_version empty", {set("max_os_version", "\"10.0.22631\"", "\"\"")}, 23},
      {"both OS bounds invalid",
       {set("min_os_version", "\"10.0.17763\"", "\"x\""), set("max_os_version", "\"10.0.22631\"", "\"\"")},
       22},
      {"architecture bad in a later element", {condition(R"([{"architecture": "x64", "platform": "windows"}, {"architecture": "X64"}])")}, 19},
      {"require missing", {drop("require")}, 24},
      {"require an empty array", {require("[]")}, 30},
      {"require an empty object", {require("{}")}, 30},
      {"require a string", {require("\"3.1\"")}, 30},
      {"require keys written directly", {require(R"({"version": "3.1"})")}, 30},
      {"require element empty", {require("[{}]")}, 30},
      {"require version empty", {set("version", "\"3.1.0.7\"", "\"\"")}, 25},
      {"require version invalid", {set("version", "\"3.1.0.7\"", "1e3")}, 25},
      {"required interface id missing", {{"\"id\": \"com.brenvok.halvesse.ludric.api.brackel\"", "\"i\": 1"}}, 26},
      {"required interface id invalid", {{"ludric.api.brackel\"", "ludric.api.Brackel\""}}, 27},
      {"required interface version missing", {{"\"version\": \"1.2\"", "\"v\": \"1.2\""}}, 28},
      {"required interface version invalid", {set("version", "\"1.2\"", "\"1.x\"")}, 25},
      {"second required interface invalid", {set("version", "\"1.4\"", "{}")}, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManifestResult code;
    std::string errorText;
    read(edited(c.edits), code, errorText);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(errorText, "");
  }
}

// Elements are merged from first to last, but not all keys alike. Architecture and platform keep
// their last given value, while the OS bounds are those of the last element, even if it has none.
TEST(DependencyManifestTextTest, ConditionElementsAreAllRead) {
  // In the second row the first element sets x86 and a minimum of 10.0, the second gives just a
  // maximum of 10.0. The entry ends with x86, no minimum and a maximum of 10.0. In the third row
  // x86 is replaced by arm64, and the final element, which names no architecture, leaves arm64 in
  // place.
  struct Case {
    const char* name;
    std::string condition;
    Architecture architecture;
    Version minOs, maxOs;
  } cases[] = {
      {"one element, no bounds", R"([{"architecture": "x64", "platform": "windows"}])", Architecture::x64, Version(), Version()},
      {"bounds of the last element",
       R"([{"architecture": "x86", "platform": "windows", "min_os_version": "10.0"}, {"max_os_version": "10.0"}])",
       Architecture::x86, Version(), valid(10, 0)},
      {"the last architecture given",
       R"([{"architecture": "x86", "platform": "windows"}, {"architecture": "arm64"}, {"platform": "windows"}])",
       Architecture::arm64, Version(), Version()},
      {"members of an object serve as elements",
       R"({"a": {"architecture": "x86_64"}, "b": {"platform": "windows", "min_os_version": "6.1"}})",
       Architecture::x86_64, valid(6, 1), Version()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManifestResult code;
    std::string errorText;
    DependencyManifest m = read(edited({condition(c.condition)}), code, errorText);
    ASSERT_EQ(code, 0);
    ASSERT_EQ(m.dependencies.size(), 1u);
    EXPECT_EQ(m.dependencies[0].architecture, static_cast<int32_t>(c.architecture));
    EXPECT_EQ(m.dependencies[0].platform, static_cast<int32_t>(Platform::windows));
    EXPECT_EQ(m.dependencies[0].minOsVersion, c.minOs);
    EXPECT_EQ(m.dependencies[0].maxOsVersion, c.maxOs);
  }
}

// Later elements are neither checked nor used to fill gaps. The version "x" in a second element
// would give 25 if it were read, and the version "1" after an element without one leaves the
// required version at its default.
TEST(DependencyManifestTextTest, OnlyTheFirstRequireElementIsRead) {
  // An element needs a version or an interfaces key, not both. An empty interfaces list is enough,
  // so {"interfaces": []} is accepted where {} gives 30.
  struct Case {
    const char* name;
    std::string require;
    Version version;
    size_t interfaces;
  } cases[] = {
      {"version only", R"([{"version": "3.2"}])", valid(3, 2), 0},
      {"empty interfaces, no version", R"([{"interfaces": []}])", Version(), 0},
      {"second element ignored", R"([{"version": "3.2"}, {"version": "x", "interfaces": 5}])", valid(3, 2), 0},
      {"second element does not fill an empty first", R"([{"interfaces": [{"id": "com.brenvok.halvesse.ludric.api.vesk", "version": "2"}]}, {"version": "1"}])",
       Version(), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManifestResult code;
    std::string errorText;
    DependencyManifest m = read(edited({require(c.require)}), code, errorText);
    ASSERT_EQ(code, 0);
    ASSERT_EQ(m.dependencies.size(), 1u);
    EXPECT_EQ(m.dependencies[0].requiredVersion, c.version);
    EXPECT_EQ(m.dependencies[0].requiredInterfaces.size(), c.interfaces);
  }
}

// Entries are added one by one as they succeed, so the outcome of a failed read depends on how far
// it came.
TEST(DependencyManifestTextTest, EntriesAreReadInOrderUntilOneFails) {
  const std::string twoEntries = fixture("dependency-two-entries.json");
  ManifestResult code;
  std::string errorText;
  DependencyManifest m = read(twoEntries, code, errorText);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(m.consumerId, static_cast<int32_t>(ConsumerId::vpn));
  ASSERT_EQ(m.dependencies.size(), 2u);
  EXPECT_EQ(m.dependencies[0].architecture, static_cast<int32_t>(Architecture::x64));
  EXPECT_EQ(m.dependencies[0].requiredVersion, valid(3, 1));
  EXPECT_EQ(m.dependencies[1].displayName, "Ludric arm64");
  EXPECT_EQ(m.dependencies[1].architecture, static_cast<int32_t>(Architecture::arm64));
  EXPECT_EQ(m.dependencies[1].minOsVersion, valid(10, 0, 22000));
  // This entry requires an interface but no component version, so the version stays at the
  // default.
  EXPECT_EQ(m.dependencies[1].requiredVersion, Version());
  ASSERT_EQ(m.dependencies[1].requiredInterfaces.size(), 1u);
  EXPECT_EQ(m.dependencies[1].requiredInterfaces[0].version, valid(1, 1));

  // Renames the condition of the second entry; the architecture in the search text keeps the first
  // entry's condition out of it. Reading stops with 17 and the first entry stays in the result, so
  // a filled list does not mean success.
  m = read(edited(twoEntries, {{"\"condition\": [ { \"architecture\": \"arm64\"", "\"c\": [ { \"architecture\": \"arm64\""}}),
           code, errorText);
  EXPECT_EQ(code, 17);
  ASSERT_EQ(m.dependencies.size(), 1u);
  EXPECT_EQ(m.dependencies[0].displayName, "Ludric x64");

  // An empty list is a valid manifest without requirements, whereas leaving the key out altogether
  // gives 11.
  m = read(edited(twoEntries, {{"\"dependencies\": [", "\"dependencies\": [], \"old\": ["}}), code, errorText);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(m.dependencies.empty());
}

// The smallest manifest object that is accepted. The dependencies key has to be there even though
// its list is empty.
const std::string kManifestObject =
    R"({"type": "module", "id": "com.brenvok.halvesse.ossel", "display_name": "O", "version": "1", "dependencies": []})";

// The envelope follows the same rules as for components: 2 if the top level has no "component", 3
// if that does not hold exactly one element. An empty object as a second element is enough to
// fail. The nested row opens 302 levels and closes none, and it is the depth that gets reported,
// not the missing ends.
TEST(DependencyManifestTextTest, EnvelopeAndMalformedText) {
  struct Case {
    const char* name;
    std::string text;
    ManifestResult code;
    std::string errorText;
  } cases[] = {
      {"minimal", "{\"component\": [" + kManifestObject + "]}", 0, ""},
      {"top level an array", "[" + kManifestObject + "]", 2, ""},
      {"component absent", "{\"components\": [" + kManifestObject + "]}", 2, ""},
      {"component empty", "{\"component\": {}}", 3, ""},
      {"component two elements", "{\"component\": [" + kManifestObject + ", {}]}", 3, ""},
      {"component the manifest object", "{\"component\": " + kManifestObject + "}", 3, ""},
      {"empty text", "", 31, "<unspecified file>(1): expected value"},
      {"truncated", base().substr(0, base().size() / 2), 31, ""},
      {"nested past the limit", "{\"component\": [" + std::string(300, '[') , 31, "<unspecified file>(1): too deeply nested"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManifestResult code;
    std::string errorText;
    read(c.text, code, errorText);
    EXPECT_EQ(code, c.code);
    // An empty expected text together with code 31 means that some message must be given, whatever
    // it says. The truncated row needs this, because the place where half of the fixture ends, and
    // with it the line and the message, changes with the fixture.
    if (c.code == 31 && c.errorText.empty()) {
      EXPECT_NE(errorText, "");
    } else {
      EXPECT_EQ(errorText, c.errorText);
    }
  }
}

}  // namespace
