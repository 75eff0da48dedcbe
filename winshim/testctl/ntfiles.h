#pragma once

#include <string>
#include <vector>

namespace testctl {

// An NtCreateFile that went through a link to what it names, with the
// impersonation level its quality of service leaves a server reached that
// way (-1: none given, which lets such a server impersonate the caller).
struct LinkFollowingOpen {
  std::wstring path;
  int impersonationLevel;
};
const std::vector<LinkFollowingOpen>& linkFollowingOpens();

}  // namespace testctl
