// Checks parseVersion against a reference acceptor built from the accepted
// shape: a regular expression and a range check per number. A valid value
// must also read back from its own "p0.p1.p2.p3" form.
#include "Version.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

namespace {

void require(bool condition, const char* what, const std::string& text) {
  if (condition) return;
  std::fprintf(stderr, "version_fuzz: %s for \"%s\" (%zu bytes)\n", what, text.c_str(), text.size());
  std::abort();
}

// The numbers of an accepted text, or false when it is not one.
bool reference(const std::string& text, long long parts[4]) {
  static const std::regex shape("[ \t\n\v\f\r]*[+-]?[0-9]+(\\.[ \t\n\v\f\r]*[+-]?[0-9]+){0,3}");
  for (int i = 0; i < 4; ++i) parts[i] = 0;
  if (!std::regex_match(text, shape)) return false;
  const char* p = text.c_str();  // the shape holds no NUL byte
  for (int i = 0; i < 4 && *p; ++i) {
    if (i > 0) ++p;  // the dot
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(p, &end, 10);
    if (errno == ERANGE || value < 0 || value > 2147483647LL) return false;
    parts[i] = value;
    p = end;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256) return 0;  // std::regex recurses per character
  std::string text(reinterpret_cast<const char*>(data), size);
  long long expected[4];
  bool accepted = reference(text, expected);
  bool ok = !accepted;
  Version v = parseVersion(text, ok);
  require(ok == accepted && v.valid == accepted, "acceptance differs from the reference", text);
  if (!accepted) return 0;
  for (int i = 0; i < 4; ++i) require(v.part[i] == expected[i], "part differs from the reference", text);

  std::string canonical = std::to_string(v.part[0]) + "." + std::to_string(v.part[1]) + "." +
                          std::to_string(v.part[2]) + "." + std::to_string(v.part[3]);
  bool again = false;
  Version back = parseVersion(canonical, again);
  require(again && versionEqual(back, v), "canonical form does not read back", text);
  return 0;
}
