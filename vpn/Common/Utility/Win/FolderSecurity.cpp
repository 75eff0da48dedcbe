#include <windows.h>
#include <aclapi.h>

#include "vpn/Common/Utility/Win/FolderSecurity.h"

#include "vpn/Common/Utility/Win/FolderHandles.h"
#include "vpn/Common/Utility/Win/ScopedWin32.h"

namespace {

void freeDescriptor(PSECURITY_DESCRIPTOR descriptor) { LocalFree(descriptor); }
using CDescriptor = CScopedWin32<PSECURITY_DESCRIPTOR, freeDescriptor>;

// The specific rights of files that generic ones stand for.
DWORD specificRights(DWORD mask) {
  DWORD rights = mask & 0x00FFFFFF;
  if (mask & GENERIC_READ) rights |= FILE_GENERIC_READ;
  if (mask & GENERIC_WRITE) rights |= FILE_GENERIC_WRITE;
  if (mask & GENERIC_EXECUTE) rights |= FILE_GENERIC_EXECUTE;
  if (mask & GENERIC_ALL) rights |= FILE_ALL_ACCESS;
  return rights;
}

// Entries of the kinds that do not grant: denials, audits and labels.
bool grantsNothing(BYTE type) {
  const BYTE kinds[] = {0x01, 0x02, 0x03, 0x0A, 0x0D, 0x0F, 0x11, 0x12, 0x13, 0x14};
  for (BYTE kind : kinds)
    if (type == kind) return true;
  return false;
}

// CREATOR OWNER and CREATOR GROUP grant nothing on the object itself, and
// OWNER RIGHTS only what the owner has.
bool appliesToNobodyElse(const std::string& trustee) {
  return trustee == "S-1-3-0" || trustee == "S-1-3-1" || trustee == "S-1-3-4";
}

}  // namespace

DWORD CFolderSecurity::read(HANDLE object) {
  owner_.clear();
  allowed_.clear();
  everyoneMayAll_ = false;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  CDescriptor descriptor;
  DWORD error = GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                &owner, nullptr, &dacl, nullptr, descriptor.receive());
  if (error != ERROR_SUCCESS) return error;
  if (owner) owner_ = SidText(owner);
  // No list at all lets everyone do everything.
  if (!dacl) {
    everyoneMayAll_ = true;
    return 0;
  }
  const BYTE* at = reinterpret_cast<const BYTE*>(dacl) + sizeof(ACL);
  for (WORD i = 0; i < dacl->AceCount; ++i) {
    const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(at);
    at += ace->Header.AceSize;
    if (ace->Header.AceFlags & INHERIT_ONLY_ACE || grantsNothing(ace->Header.AceType)) continue;
    // Plain and conditional grants keep the SID after the mask; a grant of
    // another layout is taken as granting everything to anyone.
    if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE && ace->Header.AceType != 0x09) {
      everyoneMayAll_ = true;
      continue;
    }
    std::string trustee = SidText(const_cast<DWORD*>(&ace->SidStart));
    if (!appliesToNobodyElse(trustee)) allowed_.push_back({trustee, specificRights(ace->Mask)});
  }
  return 0;
}

DWORD CFolderSecurity::readBelow(HANDLE folder, const std::wstring& name) {
  CHandle entry;
  if (DWORD error = OpenEntryBelow(folder, name, kEntryAccess | READ_CONTROL, kShareAll, false, *entry.receive()))
    return error;
  return read(entry.get());
}

bool CFolderSecurity::untrustedMay(DWORD rights, CTrustedAccounts& trusted) const {
  if (everyoneMayAll_ || owner_.empty() || !trusted.isTrusted(owner_)) return true;
  for (const auto& [trustee, granted] : allowed_)
    if ((granted & (rights | WRITE_DAC | WRITE_OWNER)) && !trusted.isTrusted(trustee)) return true;
  return false;
}
