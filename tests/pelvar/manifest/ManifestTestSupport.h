// Shared pieces of the manifest tests: the fixtures, text mutations, a
// readable form of versions, and the readers' text step.
#pragma once

#include "ManifestTextProbe.h"
#include "Version.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(MANIFEST_FIXTURES) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) ADD_FAILURE() << "missing fixture " << name;
  return text.str();
}

// `base` with its one occurrence of `find` replaced; a `find` that is not
// there exactly once is a broken test row.
inline std::string mutate(const std::string& base, const std::string& find, const std::string& replace) {
  size_t at = base.find(find);
  if (at == std::string::npos || base.find(find, at + 1) != std::string::npos) {
    ADD_FAILURE() << "\"" << find << "\" is not in the base text exactly once";
    return base;
  }
  return base.substr(0, at) + replace + base.substr(at + find.size());
}

// Parts of a version for table rows and failure messages.
using Parts = std::array<int32_t, 4>;

inline Parts partsOf(const Version& v) { return {v.part[0], v.part[1], v.part[2], v.part[3]}; }

inline Version version(bool valid, Parts parts) {
  Version v;
  v.valid = valid;
  for (int i = 0; i < 4; ++i) v.part[i] = parts[i];
  return v;
}

inline Version valid(int32_t a, int32_t b = 0, int32_t c = 0, int32_t d = 0) { return version(true, {a, b, c, d}); }

inline std::ostream& operator<<(std::ostream& out, const Version& v) {
  return out << (v.valid ? "" : "invalid ") << v.part[0] << "." << v.part[1] << "." << v.part[2] << "." << v.part[3];
}

inline bool operator==(const Version& a, const Version& b) { return versionEqual(a, b); }
