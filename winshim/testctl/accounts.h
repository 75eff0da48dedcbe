#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace testctl {

// The machine after a reset: computer "QUARN-PC", whose account lookup gives
// the domain "QUARN-PC" and the machine SID S-1-5-21-1004336348-1177238915-682003330
// (24 bytes).
void setComputerName(const std::wstring& name);
void setAccountDomain(const std::wstring& name);
// Any bytes, so that tests can seed a SID that is not valid.
void setMachineSid(const std::vector<BYTE>& sid);
// A short-buffer failure of LookupAccountNameW reports this SID size instead
// of the true one (a lookup that misbehaves).
void misreportSidSize(DWORD size);

// The bytes of S-1-<authority>-<sub>-<sub>...
std::vector<BYTE> sidBytes(BYTE authority, const std::vector<DWORD>& subAuthorities);

}  // namespace testctl
