#pragma once

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <string>

// A version of one to four dot-separated numbers. The reset value (not valid,
// all parts 0) also stands for a version that a manifest does not give.
struct Version {
  bool valid = false;
  int32_t part[4] = {0, 0, 0, 0};
};

// Reads optional white space, a number, then up to three times a dot, optional
// white space and a number, and nothing after it; every number 0..2147483647
// ("-0" counts as 0). An invalid text keeps the parts read before the failure.
Version parseVersion(std::string text, bool& ok);

// Resets `out`, then reads the value text of `node`'s child `key` into it.
// 0; 5 when a required key is absent; 10 when the text is no version.
int readVersion(const boost::property_tree::ptree& node, const std::string& key, bool optional, Version& out);

// Same flag and parts: an absent version equals only an absent one.
bool versionEqual(const Version& a, const Version& b);
// An absent version is less than a valid one; otherwise the parts decide.
bool versionLess(const Version& a, const Version& b);
// The test against an upper bound: neither equal nor less.
bool versionGreater(const Version& a, const Version& b);
