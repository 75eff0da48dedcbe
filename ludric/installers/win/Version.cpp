#include "Version.h"

#include "ManifestResult.h"

namespace {

// The white space of the classic locale. A hand-written scanner instead of a
// stream: no dependence on the global locale, and cheap enough to run for
// every version of every manifest.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// One number at `pos`: white space, an optional sign, decimal digits, within
// the signed 32-bit range.
bool readNumber(const std::string& text, size_t& pos, int32_t& value) {
  while (pos < text.size() && isSpace(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  if (pos >= text.size() || !isDigit(text[pos])) return false;
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  int64_t magnitude = 0;
  bool overflow = false;
  for (; pos < text.size() && isDigit(text[pos]); ++pos) {
    if (!overflow) {
      magnitude = magnitude * 10 + (text[pos] - '0');
      overflow = magnitude > limit;
    }
  }
  if (overflow) return false;
  value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

}  // namespace

Version parseVersion(std::string text, bool& ok) {
  Version version;
  ok = false;
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (pos == text.size()) break;
      if (text[pos] != '.') return version;
      ++pos;
    }
    if (!readNumber(text, pos, version.part[i])) return version;
  }
  if (pos != text.size()) return version;
  for (int32_t part : version.part) {
    if (part < 0) return version;
  }
  version.valid = true;
  ok = true;
  return version;
}

int readVersion(const boost::property_tree::ptree& node, const std::string& key, bool optional, Version& out) {
  out = Version();
  auto child = node.get_child_optional(key);
  if (!child) return optional ? ManifestCode::ok : ManifestCode::versionMissing;
  bool ok = false;
  out = parseVersion(child->data(), ok);
  return ok ? ManifestCode::ok : ManifestCode::versionInvalid;
}

bool versionEqual(const Version& a, const Version& b) {
  if (a.valid != b.valid) return false;
  for (int i = 0; i < 4; ++i) {
    if (a.part[i] != b.part[i]) return false;
  }
  return true;
}

bool versionLess(const Version& a, const Version& b) {
  if (!a.valid && b.valid) return true;
  for (int i = 0; i < 4; ++i) {
    if (a.part[i] != b.part[i]) return a.part[i] < b.part[i];
  }
  return false;
}

bool versionGreater(const Version& a, const Version& b) { return !versionEqual(a, b) && !versionLess(a, b); }
