// Well-known SIDs and security descriptors from SDDL text. A descriptor is a
// local block that keeps the text it came from, which is all the stand-in's
// objects need of it.
#include "shim.h"

#include <sddl.h>

#include <cstring>
#include <vector>

namespace {

struct WellKnown {
  WELL_KNOWN_SID_TYPE type;
  BYTE authority;
  std::vector<DWORD> subAuthorities;
};

const WellKnown kWellKnown[] = {
    {WinWorldSid, 1, {0}},
    {WinLocalSystemSid, 5, {18}},
    {WinBuiltinAdministratorsSid, 5, {32, 544}},
};

// Revision, sub-authority count, six bytes of authority, then the sub-authorities.
constexpr size_t kSidHeader = 8;
constexpr BYTE kMaxSubAuthorities = 15;

const char kDescriptorMagic[4] = {'S', 'D', 'D', 'L'};

bool fail(DWORD error) {
  SetLastError(error);
  return false;
}

// A descriptor needs at least one component ("O:", "G:", "D:" or "S:") and
// balanced entry parentheses.
bool plausibleSddl(const std::wstring& text) {
  if (text.size() < 2 || text[1] != L':' || !std::wcschr(L"OGDS", text[0])) return false;
  int depth = 0;
  for (wchar_t c : text) {
    if (c == L'(' && ++depth > 1) return false;
    if (c == L')' && --depth < 0) return false;
  }
  return depth == 0;
}

}  // namespace

extern "C" BOOL WINAPI CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID, PSID sid, DWORD* sidSize) {
  if (auto error = shim::fault("CreateWellKnownSid")) return fail(*error);
  if (!sidSize) return fail(ERROR_INVALID_PARAMETER);
  const WellKnown* known = nullptr;
  for (const auto& w : kWellKnown) {
    if (w.type == type) known = &w;
  }
  if (!known) return fail(ERROR_INVALID_PARAMETER);
  DWORD needed = static_cast<DWORD>(kSidHeader + 4 * known->subAuthorities.size());
  if (!sid || *sidSize < needed) {
    *sidSize = needed;
    return fail(ERROR_INSUFFICIENT_BUFFER);
  }
  auto* bytes = static_cast<BYTE*>(sid);
  std::memset(bytes, 0, needed);
  bytes[0] = 1;
  bytes[1] = static_cast<BYTE>(known->subAuthorities.size());
  bytes[7] = known->authority;
  std::memcpy(bytes + kSidHeader, known->subAuthorities.data(), 4 * known->subAuthorities.size());
  *sidSize = needed;
  return TRUE;
}

extern "C" BOOL WINAPI ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR text, DWORD revision,
                                                                            PSECURITY_DESCRIPTOR* descriptor,
                                                                            PULONG descriptorSize) {
  if (auto error = shim::fault("ConvertStringSecurityDescriptorToSecurityDescriptorW")) return fail(*error);
  if (!text || !descriptor) return fail(ERROR_INVALID_PARAMETER);
  *descriptor = nullptr;
  if (revision != SDDL_REVISION_1) return fail(ERROR_UNKNOWN_REVISION);
  std::wstring sddl(text);
  if (!plausibleSddl(sddl)) return fail(ERROR_INVALID_PARAMETER);
  size_t bytes = sizeof(kDescriptorMagic) + (sddl.size() + 1) * sizeof(wchar_t);
  void* block = shim::localAlloc(bytes, "ConvertStringSecurityDescriptorToSecurityDescriptorW");
  if (!block) return fail(ERROR_NOT_ENOUGH_MEMORY);
  std::memcpy(block, kDescriptorMagic, sizeof(kDescriptorMagic));
  std::memcpy(static_cast<char*>(block) + sizeof(kDescriptorMagic), sddl.c_str(), (sddl.size() + 1) * sizeof(wchar_t));
  *descriptor = block;
  if (descriptorSize) *descriptorSize = static_cast<ULONG>(bytes);
  return TRUE;
}

namespace shim {

std::optional<std::string> sidText(const void* sid) {
  if (!sid) return std::nullopt;
  const auto* bytes = static_cast<const BYTE*>(sid);
  if (bytes[0] != 1 || bytes[1] > kMaxSubAuthorities) return std::nullopt;
  uint64_t authority = 0;
  for (int i = 2; i < 8; ++i) authority = (authority << 8) | bytes[i];
  std::string text = "S-1-" + std::to_string(authority);
  for (BYTE i = 0; i < bytes[1]; ++i) {
    DWORD sub;
    std::memcpy(&sub, bytes + kSidHeader + 4 * i, 4);
    text += "-" + std::to_string(sub);
  }
  return text;
}

std::optional<std::wstring> descriptorSddl(const void* descriptor) {
  if (!isLocalBlock(descriptor) || std::memcmp(descriptor, kDescriptorMagic, sizeof(kDescriptorMagic)) != 0) {
    return std::nullopt;
  }
  return std::wstring(reinterpret_cast<const wchar_t*>(static_cast<const char*>(descriptor) + sizeof(kDescriptorMagic)));
}

}  // namespace shim
