/*
 * Checks how the text of a component manifest becomes a ComponentManifest, a result code and an
 * error text. Most cases take one valid fixture, replace a small piece of it and read the result,
 * so that a code can be traced to a single change; the envelope and nesting cases build their text
 * by hand. Code 0 means success, 2 and 3 concern the outer envelope, and 31 is text that could not
 * be parsed, the one code here that comes with an error text. The remaining codes name the key at
 * fault.
 */
#include "ManifestTables.h"
#include "ManifestTestSupport.h"

#include <gmock/gmock.h>

#include <utility>
#include <vector>

namespace {

using Edits = std::vector<std::pair<std::string, std::string>>;

// Loaded on first use and then shared by the tests, which change copies and leave this text as it
// is.
const std::string& base() {
  static const std::string text = fixture("component.json");
  return text;
}

// The edits run in order, each on the result of the one before, so a later search text has to
// match what the earlier edits left behind.
std::string edited(const Edits& edits) {
  std::string text = base();
  for (const auto& [find, replace] : edits) text = mutate(text, find, replace);
  return text;
}

// Both outputs start with values no test expects. A reader that left either untouched, on success
// or on failure, would therefore be noticed.
ComponentManifest read(const std::string& text, ManifestResult& code, std::string& errorText) {
  code = -1;
  errorText = "stale";
  return ManifestTextProbe::component(text, code, errorText);
}

// The values differ from field to field where they can, so that two fields swapped by the reader
// would show. The interfaces keep the order of the text.
TEST(ComponentManifestTextTest, ReadsTheBaseManifestFieldByField) {
  ManifestResult code;
  std::string errorText;
  ComponentManifest m = read(base(), code, errorText);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(errorText, "");
  EXPECT_EQ(m.componentId, 0);
  EXPECT_EQ(m.displayName, "Ludric for Windows x64");
  EXPECT_EQ(m.architecture, static_cast<int32_t>(Architecture::x64));
  EXPECT_EQ(m.platform, static_cast<int32_t>(Platform::windows));
  EXPECT_EQ(m.version, valid(3, 1, 0, 7));
  EXPECT_EQ(m.minOsVersion, valid(10, 0));
  EXPECT_EQ(m.maxOsVersion, valid(10, 0, 26100));
  EXPECT_EQ(m.libVersion, valid(2, 4));
  EXPECT_EQ(m.toolVersion, valid(1, 9, 3));
  ASSERT_EQ(m.interfaces.size(), 2u);
  EXPECT_EQ(m.interfaces[0].apiId, static_cast<int32_t>(LudricApiId::vpn));
  EXPECT_EQ(m.interfaces[0].minSupported, valid(1, 0));
  EXPECT_EQ(m.interfaces[0].maxSupported, valid(1, 5));
  EXPECT_EQ(m.interfaces[1].apiId, static_cast<int32_t>(LudricApiId::wendry));
  EXPECT_EQ(m.interfaces[1].minSupported, valid(2, 0, 1));
  EXPECT_EQ(m.interfaces[1].maxSupported, valid(2, 3, 9));
}

// Renaming a key removes it: other keys are ignored.
std::pair<std::string, std::string> drop(const std::string& key) { return {"\"" + key + "\":", "\"" + key + "_\":"}; }
// Both values are raw JSON, so a string needs its own quotes, and true, {} or 1e3 can be put in as
// they are. The old value also picks the place where a key occurs more than once:
// min_supported_version is "1.0" in the first interface and "2.0.1" in the second.
std::pair<std::string, std::string> set(const std::string& key, const std::string& oldValue, const std::string& raw) {
  return {"\"" + key + "\": " + oldValue, "\"" + key + "\": " + raw};
}

// Reading stops at the first fault, and the rows with two faults pin down the order: type before
// id, version before architecture, platform before the OS bounds, minimum before maximum,
// lib_version before tool_version. The order is not that of the numbers, as type and id both
// missing give 7 and not 4. A missing key and a bad value have different codes; a version of null
// is present but bad, hence 10 and not 5.
TEST(ComponentManifestTextTest, EachKeyFailureGivesItsCodeInReadingOrder) {
  struct Case {
    const char* name;
    Edits edits;
    ManifestResult code;
  } cases[] = {
      {"type missing", {drop("type")}, 7},
      {"type module", {set("type", "\"component\"", "\"module\"")}, 8},
      {"type capitalised", {set("type", "\"component\"", "\"Component\"")}, 8},
      {"type an object", {set("type", "\"component\"", "{}")}, 8},
      {"type and id missing", {drop("type"), {"\"id\": \"com.brenvok.halvesse.ludric\"", "\"id_\": 1"}}, 7},
      {"id missing", {{"\"id\": \"com.brenvok.halvesse.ludric\"", "\"id_\": 1"}}, 4},
      {"id a consumer", {{"\"com.brenvok.halvesse.ludric\"", "\"com.brenvok.halvesse.vpn\""}}, 9},
      {"display_name missing", {drop("display_name")}, 6},
      {"version missing", {drop("version")}, 5},
      {"version empty", {set("version", "\"3.1.0.7\"", "\"\"")}, 10},
      {"version true", {set("version", "\"3.1.0.7\"", "true")}, 10},
      {"version null", {set("version", "\"3.1.0.7\"", "null")}, 10},
      {"version an array", {set("version", "\"3.1.0.7\"", "[1]")}, 10},
      {"version 1e3", {set("version", "\"3.1.0.7\"", "1e3")}, 10},
      {"version with an escaped NUL", {set("version", "\"3.1.0.7\"", "\"3.1\\u0000\"")}, 10},
      {"version and architecture bad", {set("version", "\"3.1.0.7\"", "\"x\""), set("architecture", "\"x64\"", "\"amd64\"")}, 10},
      {"architecture missing", {drop("architecture")}, 32},
      {"architecture amd64", {set("architecture", "\"x64\"", "\"amd64\"")}, 33},
      {"architecture with an escaped NUL", {set("architecture", "\"x64\"", "\"x64\\u0000\"")}, 33},
      {"platform missing", {drop("platform")}, 34},
      {"platform capitalised", {set("platform", "\"windows\"", "\"Windows\"")}, 35},
      {"min_os_version empty", {set("min_os_version", "\"10.0\"", "\"\"")}, 36},
      {"max_os_version 1.x", {set("max_os_version", "\"10.0.26100\"", "\"1.x\"")}, 37},
      {"platform and min_os_version bad", {set("platform", "\"windows\"", "\"Windows\""), set("min_os_version", "\"10.0\"", "\"\"")}, 35},
      {"both OS bounds bad", {set("min_os_version", "\"10.0\"", "\"\""), set("max_os_version", "\"10.0.26100\"", "\"1.x\"")}, 36},
      {"max_supported and min_supported bad", {set("min_supported_version", "\"1.0\"", "\"1.0a\""), set("max_supported_version", "\"1.5\"", "\"1.x\"")}, 43},
      {"lib_version missing", {drop("lib_version")}, 38},
      {"lib_version invalid", {set("lib_version", "\"2.4\"", "\"2.4.\"")}, 39},
      {"tool_version missing", {drop("tool_version")}, 52},
      {"tool_version invalid", {set("tool_version", "\"1.9.3\"", "\"-1\"")}, 53},
      {"lib and tool missing", {drop("lib_version"), drop("tool_version")}, 38},
      {"interface id missing", {{"\"id\": \"com.brenvok.halvesse.ludric.api.vpn\"", "\"id_\": 0"}}, 40},
      {"interface id invalid", {{"ludric.api.vpn\"", "ludric.api.tunnel\""}}, 41},
      {"min_supported missing", {{"\"min_supported_version\": \"1.0\"", "\"min\": \"1.0\""}}, 42},
      {"min_supported invalid", {set("min_supported_version", "\"1.0\"", "\"1.0a\"")}, 43},
      {"max_supported missing", {{"\"max_supported_version\": \"1.5\"", "\"max\": \"1.5\""}}, 44},
      {"max_supported 1.x", {set("max_supported_version", "\"1.5\"", "\"1.x\"")}, 45},
      {"second interface invalid", {set("max_supported_version", "\"2.3.9\"", "\"\"")}, 45},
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

// A value counts by its characters, not by its JSON type. An object has no text of its own, so a
// display_name of {} reads as empty and is accepted.
TEST(ComponentManifestTextTest, ValuesAreReadThroughTheirText) {
  ManifestResult code;
  std::string errorText;

  auto m = read(edited({set("display_name", "\"Ludric for Windows x64\"", "{}")}), code, errorText);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(m.displayName, "");

  m = read(edited({set("version", "\"3.1.0.7\"", "2")}), code, errorText);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(m.version, valid(2));

  // The digits are kept as written: 1.50 is major 1, minor 50. Going through a floating-point
  // number would lose the zero and give 1.5.
  m = read(edited({set("version", "\"3.1.0.7\"", "1.50")}), code, errorText);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(m.version, valid(1, 50));

  m = read(edited({set("architecture", "\"x64\"", "\"x86_64\"")}), code, errorText);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(m.architecture, static_cast<int32_t>(Architecture::x86_64));

  // Unlike the other version keys, the OS bounds may be missing. They then stay at the default
  // Version, which the relevance check takes as no bound.
  m = read(edited({drop("min_os_version"), drop("max_os_version")}), code, errorText);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(m.minOsVersion, Version());
  EXPECT_EQ(m.maxOsVersion, Version());
}

TEST(ComponentManifestTextTest, InterfacesShapes) {
  // Replacing this opening by a complete value and a new key, as in "interfaces": [], "old": [,
  // leaves the former list under a key that is ignored. The brackets after it still match, so the
  // text stays valid JSON.
  const std::string interfacesStart = "\"interfaces\": [";
  // Interfaces are optional, and a string counts as having no members. The object row turns the
  // list into {"a": {...}, "b": {...}} and still yields two interfaces, as the member names are
  // not looked at. Its search texts include line breaks and indentation, so they depend on the
  // layout of the fixture.
  struct Case {
    const char* name;
    std::string text;
    size_t count;
  } cases[] = {
      {"absent", edited({drop("interfaces")}), 0},
      {"a plain string", edited({{interfacesStart, "\"interfaces\": \"none\", \"old\": ["}}), 0},
      {"object members", edited({{interfacesStart, "\"interfaces\": {\"a\":"}, {"},\n                {", "}, \"b\": {"},
                                 {"}\n            ]\n        }", "}\n            }\n        }"}}), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManifestResult code;
    std::string errorText;
    auto m = read(c.text, code, errorText);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(m.interfaces.size(), c.count);
  }

  ManifestResult code;
  std::string errorText;
  auto m = read(edited({{interfacesStart, "\"interfaces\": [], \"old\": ["}}), code, errorText);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(m.interfaces.empty());

  // The failing interface is not added; the one before it stays.
  m = read(edited({set("max_supported_version", "\"2.3.9\"", "\"\"")}), code, errorText);
  // The result is filled as reading goes on, so after a failure it holds a part of the manifest.
  // Callers have to go by the code before they use it.
  EXPECT_EQ(code, 45);
  ASSERT_EQ(m.interfaces.size(), 1u);
  EXPECT_EQ(m.interfaces[0].apiId, 0);
}

// Holds the required keys and nothing else: neither OS bounds nor interfaces. Dropping one more
// key would make it fail.
const std::string kManifestObject = R"({"type": "component", "id": "com.brenvok.halvesse.ludric", "display_name": "L",
  "version": "1", "architecture": "x64", "platform": "windows", "lib_version": "1", "tool_version": "1"})";

// Code 2 means that the top level has no member named exactly "component". Code 3 means that this
// member does not hold exactly one element: a string holds none, and the manifest object written
// directly holds its eight keys. The name of a single member does not matter. A lone string
// element passes the count and fails at the missing type, hence 7. The number in brackets in an
// error text is the line where parsing stopped, so a text cut off after one line break reports 2.
TEST(ComponentManifestTextTest, EnvelopeAndMalformedText) {
  struct Case {
    const char* name;
    std::string text;
    ManifestResult code;
    std::string errorText;
  } cases[] = {
      {"minimal", "{\"component\": [" + kManifestObject + "]}", 0, ""},
      {"one-member object", "{\"component\": {\"anything\": " + kManifestObject + "}}", 0, ""},
      {"byte-order mark", "\xEF\xBB\xBF{\"component\": [" + kManifestObject + "]}", 0, ""},
      {"duplicate component key, first wins", "{\"component\": [" + kManifestObject + "], \"component\": 5}", 0, ""},
      {"top level an array", "[{\"component\": [" + kManifestObject + "]}]", 2, ""},
      {"top level a number", "5", 2, ""},
      {"top level a string", "\"component\"", 2, ""},
      {"component absent", "{\"Component\": [" + kManifestObject + "]}", 2, ""},
      {"component empty", "{\"component\": []}", 3, ""},
      {"component two elements", "{\"component\": [" + kManifestObject + ", " + kManifestObject + "]}", 3, ""},
      {"component a string", "{\"component\": \"x\"}", 3, ""},
      {"component the manifest object", "{\"component\": " + kManifestObject + "}", 3, ""},
      {"component one string element", "{\"component\": [\"x\"]}", 7, ""},
      {"empty text", "", 31, "<unspecified file>(1): expected value"},
      {"white space only", " \n ", 31, "<unspecified file>(2): expected value"},
      {"truncated", "{\"component\": [\n{\"type\": ", 31, "<unspecified file>(2): expected value"},
      {"trailing text", "{\"component\": []} x", 31, "<unspecified file>(1): garbage after data"},
      {"bad UTF-8", "{\"component\": [\"\xC3\x28\"]}", 31, "<unspecified file>(1): invalid code sequence"},
      {"raw control character", "{\"component\": [\"a\x01\"]}", 31, "<unspecified file>(1): invalid code sequence"},
      {"not JSON", "component = 1", 31, "<unspecified file>(1): expected value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManifestResult code;
    std::string errorText;
    read(c.text, code, errorText);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(errorText, c.errorText);
  }
}

// For pieces longer than one character, which the std::string fill constructor cannot repeat. Zero
// times gives an empty string.
std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Up to 256 open levels are accepted. The row of 257 objects is also missing most of its closing
// braces, yet it reports the nesting, which shows that the depth is checked before the parser sees
// the text.
TEST(ComponentManifestTextTest, NestingPastTheLimitIsRefusedBeforeParsing) {
  struct Case {
    const char* name;
    std::string text;
    ManifestResult code;
    std::string errorText;
  } cases[] = {
      {"256 levels", std::string(256, '[') + std::string(256, ']'), 2, ""},
      {"257 levels", std::string(257, '[') + std::string(257, ']'), 31, "<unspecified file>(1): too deeply nested"},
      {"257 objects", "{\"component\":" + std::string(256, '{') + "}", 31, "<unspecified file>(1): too deeply nested"},
      {"line of the bracket past the limit", "\n\n" + std::string(100, '[') + "\n" + std::string(157, '[') + "\n[", 31,
       "<unspecified file>(4): too deeply nested"},
      {"brackets inside strings do not count", "[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]", 2, ""},
      {"closed levels do not count", "[" + repeat("[[]],", 300) + "[]]", 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManifestResult code;
    std::string errorText;
    read(c.text, code, errorText);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(errorText, c.errorText);
  }
}

}  // namespace
