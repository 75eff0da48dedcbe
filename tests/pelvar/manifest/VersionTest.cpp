#include "ManifestTestSupport.h"

#include <boost/property_tree/json_parser.hpp>

#include <sstream>

namespace {

TEST(VersionTest, ParsesTheAcceptedShapeOnly) {
  struct Case {
    std::string text;
    bool valid;
    Parts parts;
  } cases[] = {
      {"1", true, {1, 0, 0, 0}},
      {"1.2.3.4", true, {1, 2, 3, 4}},
      {" 1.2", true, {1, 2, 0, 0}},
      {"1. 2", true, {1, 2, 0, 0}},
      {"+1.+2", true, {1, 2, 0, 0}},
      {"-0.1", true, {0, 1, 0, 0}},
      {"007.010", true, {7, 10, 0, 0}},
      {"2147483647", true, {2147483647, 0, 0, 0}},
      {"\t1", true, {1, 0, 0, 0}},
      {"1.\n2", true, {1, 2, 0, 0}},
      {"1.2.3.+4", true, {1, 2, 3, 4}},
      {"\r\v\f 1.\t2", true, {1, 2, 0, 0}},
      {"", false, {0, 0, 0, 0}},
      {"   ", false, {0, 0, 0, 0}},
      {"1 .2", false, {1, 0, 0, 0}},
      {"1.2 ", false, {1, 2, 0, 0}},
      {"1..2", false, {1, 0, 0, 0}},
      {"1.", false, {1, 0, 0, 0}},
      {".1", false, {0, 0, 0, 0}},
      {"1.2.3.4.5", false, {1, 2, 3, 4}},
      {"1.-2", false, {1, -2, 0, 0}},
      {"-1", false, {-1, 0, 0, 0}},
      {"2147483648", false, {0, 0, 0, 0}},
      {"1a", false, {1, 0, 0, 0}},
      {"0x10", false, {0, 0, 0, 0}},
      {"1,2", false, {1, 0, 0, 0}},
      {"1e3", false, {1, 0, 0, 0}},
      {"-2147483648", false, {-2147483647 - 1, 0, 0, 0}},
      {"-2147483649", false, {0, 0, 0, 0}},
      {"99999999999", false, {0, 0, 0, 0}},
      {"1.99999999999999999999", false, {1, 0, 0, 0}},
      {"+-1", false, {0, 0, 0, 0}},
      {"+ 1", false, {0, 0, 0, 0}},
      {"-", false, {0, 0, 0, 0}},
      {std::string("1.2\0", 4), false, {1, 2, 0, 0}},
      {std::string("1\0.2", 4), false, {1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\" (" + std::to_string(c.text.size()) + " bytes)");
    bool ok = !c.valid;
    Version v = parseVersion(c.text, ok);
    EXPECT_EQ(ok, c.valid);
    EXPECT_EQ(v.valid, c.valid);
    EXPECT_EQ(partsOf(v), c.parts);
  }
}

TEST(VersionTest, ComparesFlagThenParts) {
  Version absent;
  struct Case {
    Version a, b;
    bool equal, less, greater;
  } cases[] = {
      {absent, absent, true, false, false},
      {absent, valid(0), false, true, false},
      {valid(0), absent, false, false, true},
      {valid(1, 2), valid(1, 2, 0, 0), true, false, false},
      {valid(1, 2, 1), valid(1, 2), false, false, true},
      {valid(1, 10), valid(1, 9), false, false, true},
      {valid(2), valid(1, 99, 99, 99), false, false, true},
      {valid(1, 5), valid(1, 50), false, true, false},
      {valid(1, 2, 3, 4), valid(1, 2, 3, 5), false, true, false},
      // The flags count only for an invalid a against a valid b; otherwise the
      // parts decide, also for an invalid value that kept parts.
      {version(false, {3, 0, 0, 0}), valid(2), false, true, false},
      {valid(2), version(false, {3, 0, 0, 0}), false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.a) + " vs " + testing::PrintToString(c.b));
    EXPECT_EQ(versionEqual(c.a, c.b), c.equal);
    EXPECT_EQ(versionLess(c.a, c.b), c.less);
    EXPECT_EQ(versionGreater(c.a, c.b), c.greater);
  }
}

boost::property_tree::ptree tree(const std::string& json) {
  std::istringstream in(json);
  boost::property_tree::ptree root;
  boost::property_tree::read_json(in, root);
  return root;
}

TEST(VersionTest, ReadVersionResetsAndReadsTheValueText) {
  auto node = tree(R"({"x": "x", "t": true, "n": null, "o": {}, "a": [], "f": 1.5, "g": 1.50, "i": 2,
                       "e": 1e3, "m": -1, "s": "1.2.3"})");
  struct Case {
    std::string key;
    bool optional;
    int result;
    Version out;
  } cases[] = {
      {"absent", true, 0, Version()},    {"absent", false, 5, Version()},
      {"x", true, 10, Version()},        {"t", false, 10, Version()},
      {"n", false, 10, Version()},       {"o", false, 10, Version()},
      {"a", true, 10, Version()},        {"f", false, 0, valid(1, 5)},
      {"g", false, 0, valid(1, 50)},     {"i", false, 0, valid(2)},
      {"e", false, 10, version(false, {1, 0, 0, 0})},
      {"m", false, 10, version(false, {-1, 0, 0, 0})},
      {"s", true, 0, valid(1, 2, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + (c.optional ? " (optional)" : " (required)"));
    Version out = valid(9, 9, 9, 9);
    EXPECT_EQ(readVersion(node, c.key, c.optional, out), c.result);
    EXPECT_EQ(out.valid, c.out.valid);
    EXPECT_EQ(partsOf(out), partsOf(c.out));
  }
}

}  // namespace
