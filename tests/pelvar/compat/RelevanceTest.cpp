// Whether an installed component applies to the running system.
#include "CompatTest.h"

#include "CompatibilityChecker.h"
#include "ManifestTables.h"

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Empty text gives the default Version, which stands for no bound. The ok flag is not looked at,
// so the rows have to hold valid version text.
Version v(const std::string& text) {
  if (text.empty()) return Version();
  bool ok = false;
  return parseVersion(text, ok);
}

// versionCalls is the exact number of GetVersionExW calls expected: 0 where platform or missing
// bounds settle the answer, 1 otherwise, even with two bounds.
struct RelevanceCase {
  const char* name;
  Platform platform;
  const char* minOs;
  const char* maxOs;
  DWORD major, minor, build;
  bool relevant;
  unsigned versionCalls;
};

// Lets a failing row be reported by its name.
void PrintTo(const RelevanceCase& c, std::ostream* os) { *os << c.name; }

// Bounds are inclusive and are compared with major and minor alone. Build 19045 is above 19041,
// yet the system counts as 10.0, which lies below 10.0.19041, so that row is not relevant.
const RelevanceCase kCases[] = {
    {"no bounds: the system is not asked", Platform::windows, "", "", 10, 0, 19045, true, 0},
    {"macOS is never relevant", Platform::macos, "", "", 10, 0, 19045, false, 0},
    {"macOS with bounds, not asked", Platform::macos, "10.0", "", 10, 0, 19045, false, 0},
    {"maximum 10.0 on 10.0", Platform::windows, "", "10.0", 10, 0, 19045, true, 1},
    {"minimum 10.0.19041 lies above 10.0", Platform::windows, "10.0.19041", "", 10, 0, 19045, false, 1},
    {"maximum 6.3 on 10.0", Platform::windows, "", "6.3", 10, 0, 19045, false, 1},
    {"minimum 10.0 on 10.0", Platform::windows, "10.0", "", 10, 0, 22631, true, 1},
    {"within both bounds", Platform::windows, "6.3", "10.0", 10, 0, 19045, true, 1},
    {"minimum 10.0 on 6.1", Platform::windows, "10.0", "", 6, 1, 7601, false, 1},
    {"maximum 6.3 on 6.1", Platform::windows, "", "6.3", 6, 1, 7601, true, 1},
    {"minor version above the maximum", Platform::windows, "", "6.1", 6, 2, 9200, false, 1},
};

class Relevance : public CompatTest, public testing::WithParamInterface<RelevanceCase> {};

TEST_P(Relevance, DecidesFromMajorAndMinor) {
  const RelevanceCase& c = GetParam();
  testctl::setOsVersion(c.major, c.minor, 0);
  testctl::setOsBuild(c.build);
  ComponentManifest comp;
  comp.platform = static_cast<int32_t>(c.platform);
  comp.minOsVersion = v(c.minOs);
  comp.maxOsVersion = v(c.maxOs);

  CCompatibilityChecker checker(session_);
  EXPECT_EQ(checker.isComponentRelevant(comp), c.relevant);
  EXPECT_EQ(testctl::callCount("GetVersionExW"), c.versionCalls);
  EXPECT_THAT(lines(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, Relevance, testing::ValuesIn(kCases));

// A maximum of 99.0 would admit the running system, so the false result comes from the failed
// query. Without a bound the query would not be made at all. ERROR_ACCESS_DENIED is the 5 in the
// first line.
TEST_F(CompatTest, AFailedVersionQueryLogsTwoLinesAndIsNotRelevant) {
  testctl::armFault("GetVersionExW", 1, ERROR_ACCESS_DENIED);
  ComponentManifest comp;
  comp.maxOsVersion = v("99.0");
  CCompatibilityChecker checker(session_);
  EXPECT_FALSE(checker.isComponentRelevant(comp));
  EXPECT_THAT(lines(), ElementsAre("::GetVersionEx failed (5)", "Failed to determine OS version"));
}

}  // namespace
