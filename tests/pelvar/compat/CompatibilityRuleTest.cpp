// The compatibility rule over records built in code.
#include "CompatibilityChecker.h"
#include "ManifestTables.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Checks the compatibility rule on its own, without files or a log. Each row receives a fresh pair
// of base records that satisfy each other, changes one or both, and states the expected result: 0
// when the rule holds, 46 for a differing required version, 47 for an interface not offered, 48
// for a version outside the offered range, and 51 when no entry selects the component. Versions
// are written as text; empty text gives a default Version, which stands for an absent one, and
// malformed text fails the running test.
Version v(const std::string& text) {
  if (text.empty()) return Version();
  bool ok = false;
  Version version = parseVersion(text, ok);
  if (!ok) ADD_FAILURE() << "bad version in a row: " << text;
  return version;
}

// The records keep ids as plain int32_t, so the enum values are cast once here.
constexpr int32_t vpn = static_cast<int32_t>(LudricApiId::vpn);
constexpr int32_t brackel = static_cast<int32_t>(LudricApiId::brackel);
constexpr int32_t wendry = static_cast<int32_t>(LudricApiId::wendry);

// x64 Windows, version 3.1.0.7, from 10.0 on with no maximum; vpn 1.0..1.5,
// wendry 2.3.4.5..3.4.5.6.
ComponentManifest baseComponent() {
  ComponentManifest comp;
  comp.componentId = 0;
  comp.architecture = static_cast<int32_t>(Architecture::x64);
  comp.platform = static_cast<int32_t>(Platform::windows);
  comp.version = v("3.1.0.7");
  comp.minOsVersion = v("10.0");
  // The wendry bounds have four parts, none of them zero, so a row can move any single part below
  // the minimum or above the maximum and leave the others equal. maxOsVersion is not set and so
  // counts as absent.
  comp.interfaces = {{vpn, v("1.0"), v("1.5")}, {wendry, v("2.3.4.5"), v("3.4.5.6")}};
  return comp;
}

// Selects the base component and asks vpn 1.4 of version 3.1.0.7.
DependencyEntry baseEntry() {
  DependencyEntry entry;
  entry.componentId = 0;
  entry.architecture = static_cast<int32_t>(Architecture::x64);
  entry.platform = static_cast<int32_t>(Platform::windows);
  // Must equal the component's minimum, since OS bounds are compared for equality when an entry is
  // matched. Changing only one of the two base records would turn most rows into 51.
  entry.minOsVersion = v("10.0");
  entry.requiredInterfaces = {{vpn, v("1.4")}};
  entry.requiredVersion = v("3.1.0.7");
  return entry;
}

struct RuleCase {
  const char* name;
  // Receives both records because some cases, such as equal maxima, need a change on each side.
  std::function<void(DependencyManifest&, ComponentManifest&)> change;
  ManifestResult expected;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

std::function<void(DependencyManifest&, ComponentManifest&)> requireWendry(const std::string& version) {
  return [version](DependencyManifest& dep, ComponentManifest&) {
    dep.dependencies[0].requiredInterfaces = {{wendry, v(version)}};
  };
}

const RuleCase kRuleCases[] = {
    {"base entry matches and holds", [](DependencyManifest&, ComponentManifest&) {}, 0},
    {"x86_64 is not x64",
     [](DependencyManifest& d, ComponentManifest&) { d.dependencies[0].architecture = static_cast<int32_t>(Architecture::x86_64); },
     51},
    {"another platform",
     [](DependencyManifest& d, ComponentManifest&) { d.dependencies[0].platform = static_cast<int32_t>(Platform::macos); },
     51},
    {"another component id", [](DependencyManifest& d, ComponentManifest&) { d.dependencies[0].componentId = 1; }, 51},
    {"minimum 10.0 matches 10.0.0.0",
     [](DependencyManifest& d, ComponentManifest& c) {
       // Missing parts count as zero, so the two spellings are the same version and the entry
       // still matches.
       d.dependencies[0].minOsVersion = v("10.0");
       c.minOsVersion = v("10.0.0.0");
     },
     0},
    {"minimum differing in the build", [](DependencyManifest& d, ComponentManifest&) { d.dependencies[0].minOsVersion = v("10.0.1"); }, 51},
    {"minimum absent against a present one", [](DependencyManifest& d, ComponentManifest&) { d.dependencies[0].minOsVersion = Version(); }, 51},
    {"maximum present against an absent one",
     [](DependencyManifest& d, ComponentManifest&) { d.dependencies[0].maxOsVersion = v("10.0.26100"); }, 51},
    {"both maxima equal",
     [](DependencyManifest& d, ComponentManifest& c) {
       // Both sides need the maximum: with it on the entry alone, as in the row before, the entry
       // no longer matches and the result is 51.
       d.dependencies[0].maxOsVersion = v("10.0.26100");
       c.maxOsVersion = v("10.0.26100.0");
     },
     0},
    {"required version differs", [](DependencyManifest& d, ComponentManifest&) { d.dependencies[0].requiredVersion = v("3.1.0.8"); }, 46},
    {"no required version", [](DependencyManifest& d, ComponentManifest&) { d.dependencies[0].requiredVersion = Version(); }, 0},
    {"version differs before an absent interface",
     [](DependencyManifest& d, ComponentManifest&) {
       // Both the version and the interface are wrong here. 46 rather than 47 shows that the
       // version is compared first.
       d.dependencies[0].requiredVersion = v("3.0");
       d.dependencies[0].requiredInterfaces = {{brackel, v("1.0")}};
     },
     46},
    {"interface not offered",
     [](DependencyManifest& d, ComponentManifest&) { d.dependencies[0].requiredInterfaces.push_back({brackel, v("1.0")}); }, 47},
    {"equal to the minimum", requireWendry("2.3.4.5"), 0},
    {"equal to the maximum", requireWendry("3.4.5.6"), 0},
    {"below the minimum in the fourth part", requireWendry("2.3.4.4"), 48},
    {"below the minimum in the third part", requireWendry("2.3.3.5"), 48},
    {"below the minimum in the second part", requireWendry("2.2.4.5"), 48},
    {"below the minimum in the first part", requireWendry("1.3.4.5"), 48},
    {"above the maximum in the fourth part", requireWendry("3.4.5.7"), 48},
    {"above the maximum in the third part", requireWendry("3.4.6.6"), 48},
    {"above the maximum in the second part", requireWendry("3.5.5.6"), 48},
    {"above the maximum in the first part", requireWendry("4.4.5.6"), 48},
    {"a later interface fails after one that holds",
     [](DependencyManifest& d, ComponentManifest&) { d.dependencies[0].requiredInterfaces.push_back({wendry, v("9.0")}); }, 48},
    {"duplicate apiId: only the first is consulted",
     [](DependencyManifest& d, ComponentManifest& c) {
       // The second vpn range, 2.0 to 2.5, would accept 2.0, but the first one, 1.0 to 1.5,
       // decides and gives 48.
       c.interfaces.push_back({vpn, v("2.0"), v("2.5")});
       d.dependencies[0].requiredInterfaces = {{vpn, v("2.0")}};
     },
     48},
    {"duplicate apiId: the first holds",
     [](DependencyManifest&, ComponentManifest& c) { c.interfaces.push_back({vpn, v("2.0"), v("2.5")}); }, 0},
    {"second matching entry fails",
     [](DependencyManifest& d, ComponentManifest&) {
       // The first entry matches and holds, yet the check must go on: the second one matches too
       // and asks for brackel, which is not offered.
       DependencyEntry second = baseEntry();
       second.requiredInterfaces = {{brackel, v("1.0")}};
       d.dependencies.push_back(second);
     },
     47},
    {"first failure returns",
     [](DependencyManifest& d, ComponentManifest&) {
       // The two entries would fail with different codes, 46 and 47, so the result tells which one
       // was reached first.
       d.dependencies[0].requiredVersion = v("1.0");
       DependencyEntry second = baseEntry();
       second.requiredInterfaces = {{brackel, v("1.0")}};
       d.dependencies.push_back(second);
     },
     46},
    {"non-matching entry before a matching one",
     [](DependencyManifest& d, ComponentManifest&) {
       // The inserted entry would give 47 if its interfaces were looked at. It is for arm64, so it
       // is passed over, and the base entry behind it decides.
       DependencyEntry other = baseEntry();
       other.architecture = static_cast<int32_t>(Architecture::arm64);
       other.requiredInterfaces = {{brackel, v("1.0")}};
       d.dependencies.insert(d.dependencies.begin(), other);
     },
     0},
    {"no entries", [](DependencyManifest& d, ComponentManifest&) { d.dependencies.clear(); }, 51},
};

class CompatibilityRule : public testing::TestWithParam<RuleCase> {};

// The records are rebuilt for each row, so changes made by one row do not reach another.
TEST_P(CompatibilityRule, Result) {
  DependencyManifest dep;
  dep.dependencies = {baseEntry()};
  ComponentManifest comp = baseComponent();
  GetParam().change(dep, comp);
  EXPECT_EQ(CCompatibilityChecker::checkCompatibility(dep, comp), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, CompatibilityRule, testing::ValuesIn(kRuleCases));

}  // namespace
