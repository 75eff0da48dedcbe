// Security: SIDs (well-known ones too), access lists built from entries,
// descriptors from SDDL text, the security of paths on the simulated disks,
// and the current process's token.
#include "shim.h"

#include "filesecurity.h"

#include "testctl.h"

#include <aclapi.h>
#include <sddl.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The inheritance flags of access entries that the stand-in models.
const DWORD kModelledInheritance =
    OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | NO_PROPAGATE_INHERIT_ACE | INHERIT_ONLY_ACE;

struct Security {
  std::map<std::string, testctl::PathSecurity> paths;  // by sandbox path
  std::map<std::string, std::string> otherNames;        // a hard link's path -> the file's first path
  std::vector<testctl::TreeResetCall> treeResets;
  std::vector<testctl::ExplicitEntry> lastEntries;
  bool lastOldAcl = false;
  std::set<void*> sids;
  std::set<void*> acls;
  std::map<HANDLE, DWORD> tokenHandles;  // with the access each was opened with
  std::vector<testctl::SecuritySetCall> securitySets;
  std::optional<std::string> user;  // set while a step runs as a standard user
  testctl::ProcessToken token{"S-1-5-21-1-2-3-500", true, TokenElevationTypeFull};
};

// Never destroyed: what a test left behind stays reachable until the process ends.
Security& security() {
  static Security* value = new Security;
  return *value;
}

const DWORD kCurrentProcessId = 4242;

struct SidBytes {
  BYTE revision;
  BYTE count;
  BYTE authority[6];
  DWORD sub[1];
};

size_t sidLength(BYTE count) { return 8 + 4 * static_cast<size_t>(count); }

std::string sidText(const void* sid) {
  const auto* s = static_cast<const SidBytes*>(sid);
  uint64_t authority = 0;
  for (BYTE b : s->authority) authority = (authority << 8) | b;
  std::string text = "S-" + std::to_string(s->revision) + "-" + std::to_string(authority);
  const auto* sub = reinterpret_cast<const BYTE*>(sid) + 8;
  for (BYTE i = 0; i < s->count; ++i) {
    DWORD value;
    std::memcpy(&value, sub + 4 * i, 4);
    text += "-" + std::to_string(value);
  }
  return text;
}

// "S-1-5-21-..." in binary form.
std::vector<BYTE> sidFromText(const std::string& text) {
  std::vector<uint64_t> parts;
  size_t i = 2;
  while (i <= text.size()) {
    size_t end = text.find('-', i);
    if (end == std::string::npos) end = text.size();
    parts.push_back(std::stoull(text.substr(i, end - i)));
    i = end + 1;
  }
  std::vector<BYTE> bytes(sidLength(static_cast<BYTE>(parts.size() - 2)));
  bytes[0] = static_cast<BYTE>(parts[0]);
  bytes[1] = static_cast<BYTE>(parts.size() - 2);
  for (int b = 0; b < 6; ++b) bytes[2 + b] = static_cast<BYTE>(parts[1] >> (8 * (5 - b)));
  for (size_t s = 2; s < parts.size(); ++s) {
    DWORD value = static_cast<DWORD>(parts[s]);
    std::memcpy(&bytes[8 + 4 * (s - 2)], &value, 4);
  }
  return bytes;
}

bool validSid(const void* sid) {
  if (!sid) return false;
  const auto* s = static_cast<const SidBytes*>(sid);
  return s->revision == 1 && s->count <= 15;
}

// The entries of a list a caller hands in. Only explicit entries that allow
// are kept for a path: one that denies, or one marked inherited, ends the test.
std::vector<testctl::AccessEntry> entriesOf(const ACL* acl) {
  std::vector<testctl::AccessEntry> entries;
  const auto* at = reinterpret_cast<const BYTE*>(acl) + sizeof(ACL);
  for (WORD i = 0; i < acl->AceCount; ++i) {
    ACE_HEADER header;
    std::memcpy(&header, at, sizeof header);
    if (header.AceType != ACCESS_ALLOWED_ACE_TYPE) shim::unmodelled("access list", "entry type", header.AceType);
    shim::requireOnly("access list", "entry flags", header.AceFlags, kModelledInheritance);
    ACCESS_MASK mask;
    std::memcpy(&mask, at + sizeof header, 4);
    entries.push_back({sidText(at + 8), mask, header.AceFlags, false});
    at += header.AceSize;
  }
  return entries;
}

// What a child inherits from its parent's DACL.
std::vector<testctl::AccessEntry> inheritedBy(const std::vector<testctl::AccessEntry>& parent, bool folder) {
  std::vector<testctl::AccessEntry> result;
  for (const auto& entry : parent) {
    if (folder && (entry.inheritance & CONTAINER_INHERIT_ACE)) {
      result.push_back({entry.trustee, entry.mask, entry.inheritance & ~INHERIT_ONLY_ACE, true});
    } else if (entry.inheritance & OBJECT_INHERIT_ACE) {
      // A folder keeps an object-inherit entry only to hand it on to files.
      if (folder) {
        result.push_back({entry.trustee, entry.mask, entry.inheritance | INHERIT_ONLY_ACE, true});
      } else {
        result.push_back({entry.trustee, entry.mask, 0, true});
      }
    }
  }
  return result;
}

// A file's security belongs to the file, which every hard link names.
const std::string& objectPath(const std::string& path) {
  auto it = security().otherNames.find(path);
  return it == security().otherNames.end() ? path : it->second;
}

testctl::PathSecurity& pathSecurity(const std::string& name) {
  const std::string& path = objectPath(name);
  auto it = security().paths.find(path);
  if (it != security().paths.end()) return it->second;
  testctl::PathSecurity fresh;
  fresh.owner = "S-1-5-32-544";
  return security().paths[path] = fresh;
}

bool isFolderPath(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The DACL that applies to a path: its own, or for an entry nobody set, what
// it inherits from its folder. A drive's root grants nothing.
std::vector<testctl::AccessEntry> effectiveDacl(const std::string& path) {
  auto it = security().paths.find(objectPath(path));
  if (it != security().paths.end()) return it->second.dacl;
  if (path.size() <= testctl::sandboxFolder().size() + 2) return {};
  return inheritedBy(effectiveDacl(fs::path(path).parent_path().string()), isFolderPath(path));
}

std::string ownerOf(const std::string& path) {
  auto it = security().paths.find(objectPath(path));
  return it != security().paths.end() ? it->second.owner : "S-1-5-32-544";
}

// The owner a new entry of this process gets.
std::string creatorOwner() { return security().token.user == "S-1-5-18" ? "S-1-5-18" : "S-1-5-32-544"; }

// An ACL in the binary form of SetEntriesInAclW, inherited entries flagged.
std::vector<BYTE> aclBytes(const std::vector<testctl::AccessEntry>& entries) {
  std::vector<BYTE> aces;
  for (const auto& entry : entries) {
    std::vector<BYTE> sid = sidFromText(entry.trustee);
    ACE_HEADER header{ACCESS_ALLOWED_ACE_TYPE,
                      static_cast<BYTE>(entry.inheritance | (entry.inherited ? INHERITED_ACE : 0)),
                      static_cast<WORD>(8 + sid.size())};
    size_t at = aces.size();
    aces.resize(at + 8 + sid.size());
    std::memcpy(&aces[at], &header, 4);
    std::memcpy(&aces[at + 4], &entry.mask, 4);
    std::memcpy(&aces[at + 8], sid.data(), sid.size());
  }
  ACL acl{ACL_REVISION, 0, static_cast<WORD>(sizeof(ACL) + aces.size()), static_cast<WORD>(entries.size()), 0};
  std::vector<BYTE> bytes(sizeof(ACL));
  std::memcpy(bytes.data(), &acl, sizeof acl);
  bytes.insert(bytes.end(), aces.begin(), aces.end());
  return bytes;
}

SECURITY_DESCRIPTOR* absoluteDescriptor(PSECURITY_DESCRIPTOR descriptor) {
  auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
  return sd && sd->Revision == SECURITY_DESCRIPTOR_REVISION && !(sd->Control & SE_SELF_RELATIVE) ? sd : nullptr;
}

// Windows documents no guard against links for this call, so the stand-in
// takes the worst case: it goes through directory links into their targets.
void resetChildren(const std::string& folder, const std::vector<testctl::AccessEntry>& parentDacl,
                   SECURITY_INFORMATION info, const std::string& owner, BOOL keepExplicit,
                   std::set<std::string>& visited) {
  std::error_code error;
  std::string real = fs::canonical(folder, error).string();
  if (error || !visited.insert(real).second) return;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::string child = entry.path().string();
    struct stat info2;
    bool isFolder = stat(child.c_str(), &info2) == 0 && S_ISDIR(info2.st_mode);
    testctl::PathSecurity& sec = pathSecurity(child);
    std::vector<testctl::AccessEntry> dacl;
    if (keepExplicit) {
      for (const auto& e : sec.dacl)
        if (!e.inherited) dacl.push_back(e);
    }
    for (const auto& e : inheritedBy(parentDacl, isFolder)) dacl.push_back(e);
    if (info & DACL_SECURITY_INFORMATION) {
      sec.dacl = dacl;
      sec.protectedDacl = false;
    }
    if (info & OWNER_SECURITY_INFORMATION) sec.owner = owner;
    if (isFolder) resetChildren(child, sec.dacl, info, owner, keepExplicit, visited);
  }
}

// Token handles are kernel handles: CloseHandle retires them.
HANDLE newTokenHandle(DWORD access) {
  std::map<HANDLE, DWORD>& tokens = security().tokenHandles;
  HANDLE handle = shim::newHandle([&tokens](HANDLE closed) { tokens.erase(closed); });
  tokens[handle] = access;
  return handle;
}

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

struct WellKnown {
  WELL_KNOWN_SID_TYPE type;
  BYTE authority;
  std::vector<DWORD> subAuthorities;
};

// The well-known SIDs that need no domain, by identifier authority and
// subauthorities.
const WellKnown kWellKnown[] = {
    {WinNullSid, 0, {0}},
    {WinWorldSid, 1, {0}},
    {WinLocalSid, 2, {0}},
    {WinCreatorOwnerSid, 3, {0}},
    {WinCreatorGroupSid, 3, {1}},
    {WinNtAuthoritySid, 5, {}},
    {WinNetworkSid, 5, {2}},
    {WinBatchSid, 5, {3}},
    {WinInteractiveSid, 5, {4}},
    {WinServiceSid, 5, {6}},
    {WinAnonymousSid, 5, {7}},
    {WinAuthenticatedUserSid, 5, {11}},
    {WinLocalSystemSid, 5, {18}},
    {WinLocalServiceSid, 5, {19}},
    {WinNetworkServiceSid, 5, {20}},
    {WinBuiltinDomainSid, 5, {32}},
    {WinBuiltinAdministratorsSid, 5, {32, 544}},
    {WinBuiltinUsersSid, 5, {32, 545}},
    {WinBuiltinGuestsSid, 5, {32, 546}},
    {WinBuiltinPowerUsersSid, 5, {32, 547}},
};

const char kDescriptorMagic[4] = {'S', 'D', 'D', 'L'};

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

// The security calls model files only.
void requireFileObject(const char* call, SE_OBJECT_TYPE objectType) {
  if (objectType != SE_FILE_OBJECT) shim::unmodelled(call, "object type", objectType);
}

// The parts of a file's security that the set calls model: owner and DACL,
// and the DACL's protection with it.
void requireSettableParts(const char* call, SECURITY_INFORMATION info, PACL dacl) {
  shim::requireOnly(call, "security information", info,
                    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION |
                        UNPROTECTED_DACL_SECURITY_INFORMATION);
  const SECURITY_INFORMATION protection = PROTECTED_DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION;
  if ((info & protection) == protection || ((info & protection) && !(info & DACL_SECURITY_INFORMATION)))
    shim::unmodelled(call, "DACL protection", info & protection);
  // A NULL DACL lets everyone do anything with the object.
  if ((info & DACL_SECURITY_INFORMATION) && !dacl) shim::unmodelled(call, "NULL DACL", 0);
}

// What SetEntriesInAclW models of one entry: a trustee given by SID, once,
// whose rights are granted, set or denied with the inheritance flags.
void requireModelledEntry(const EXPLICIT_ACCESS_W* entries, ULONG index) {
  const EXPLICIT_ACCESS_W& e = entries[index];
  const char* call = "SetEntriesInAclW";
  shim::requireReserved(call, "pMultipleTrustee", reinterpret_cast<uintptr_t>(e.Trustee.pMultipleTrustee));
  if (e.Trustee.TrusteeForm != TRUSTEE_IS_SID && e.Trustee.TrusteeForm != TRUSTEE_BAD_FORM &&
      e.Trustee.TrusteeForm <= TRUSTEE_IS_OBJECTS_AND_NAME)
    shim::unmodelled(call, "trustee form", e.Trustee.TrusteeForm);
  if (e.grfAccessMode >= REVOKE_ACCESS && e.grfAccessMode <= SET_AUDIT_FAILURE)
    shim::unmodelled(call, "access mode", e.grfAccessMode);
  shim::requireOnly(call, "inheritance", e.grfInheritance, kModelledInheritance);
  // Windows merges the rights of one trustee; the stand-in would list both.
  for (ULONG other = 0; other < index; ++other) {
    PSID sid = reinterpret_cast<PSID>(e.Trustee.ptstrName);
    PSID earlier = reinterpret_cast<PSID>(entries[other].Trustee.ptstrName);
    if (validSid(sid) && validSid(earlier) && sidText(sid) == sidText(earlier))
      shim::unmodelled(call, "second entry for one trustee, at index", index);
  }
}

}  // namespace

extern "C" BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD s0, DWORD s1,
                                                DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7,
                                                PSID* sid) {
  if (auto error = shim::fault("AllocateAndInitializeSid")) return fail(*error);
  if (!authority || !sid) return fail(ERROR_INVALID_PARAMETER);
  // A SID holds up to eight subauthorities given here; none is a SID too.
  if (count > 8) return fail(ERROR_INVALID_SID);
  auto* bytes = static_cast<BYTE*>(std::calloc(1, sidLength(count)));
  bytes[0] = 1;
  bytes[1] = count;
  std::memcpy(bytes + 2, authority->Value, 6);
  const DWORD subs[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
  std::memcpy(bytes + 8, subs, 4 * static_cast<size_t>(count));
  security().sids.insert(bytes);
  *sid = bytes;
  return TRUE;
}

extern "C" PVOID WINAPI FreeSid(PSID sid) {
  if (auto error = shim::fault("FreeSid")) {
    SetLastError(*error);
    return sid;
  }
  if (!security().sids.erase(sid)) return sid;
  std::free(sid);
  return nullptr;
}

extern "C" BOOL WINAPI EqualSid(PSID sid1, PSID sid2) {
  if (auto error = shim::fault("EqualSid")) return fail(*error);
  if (!validSid(sid1) || !validSid(sid2)) return fail(ERROR_INVALID_SID);
  SetLastError(ERROR_SUCCESS);
  size_t length = sidLength(static_cast<const BYTE*>(sid1)[1]);
  return length == sidLength(static_cast<const BYTE*>(sid2)[1]) && std::memcmp(sid1, sid2, length) == 0;
}

extern "C" DWORD WINAPI GetLengthSid(PSID sid) {
  return validSid(sid) ? static_cast<DWORD>(sidLength(static_cast<const BYTE*>(sid)[1])) : 0;
}

extern "C" DWORD WINAPI SetEntriesInAclW(ULONG count, PEXPLICIT_ACCESS_W entries, PACL oldAcl, PACL* newAcl) {
  // Merging into an old list is not simulated; the project builds new lists only.
  if (oldAcl) shim::unmodelled("SetEntriesInAclW", "old ACL", reinterpret_cast<uintptr_t>(oldAcl));
  // Windows reads the entries and writes the list without looking.
  if (!newAcl) shim::unmodelled("SetEntriesInAclW", "null NewAcl", 0);
  if (count && !entries) shim::unmodelled("SetEntriesInAclW", "null entries, count", count);
  for (ULONG i = 0; i < count; ++i) requireModelledEntry(entries, i);
  if (auto error = shim::fault("SetEntriesInAclW")) return *error;
  security().lastEntries.clear();
  security().lastOldAcl = oldAcl != nullptr;
  // No entries and no list to merge them into make no list at all: a NULL ACL.
  if (!count) {
    *newAcl = nullptr;
    return ERROR_SUCCESS;
  }
  for (ULONG i = 0; i < count; ++i) {
    const EXPLICIT_ACCESS_W& e = entries[i];
    if (e.Trustee.TrusteeForm != TRUSTEE_IS_SID || e.Trustee.MultipleTrusteeOperation != NO_MULTIPLE_TRUSTEE ||
        e.grfAccessMode == NOT_USED_ACCESS || e.grfAccessMode > SET_AUDIT_FAILURE)
      return ERROR_INVALID_PARAMETER;
    PSID sid = reinterpret_cast<PSID>(e.Trustee.ptstrName);
    if (!validSid(sid)) return ERROR_INVALID_SID;
    security().lastEntries.push_back({sidText(sid), e.Trustee.TrusteeForm, e.Trustee.TrusteeType,
                                      e.Trustee.MultipleTrusteeOperation, e.grfAccessMode, e.grfInheritance,
                                      e.grfAccessPermissions});
  }
  // Entries that deny come first in the new list, each group in the given order.
  std::vector<const EXPLICIT_ACCESS_W*> ordered;
  for (bool denies : {true, false})
    for (ULONG i = 0; i < count; ++i)
      if ((entries[i].grfAccessMode == DENY_ACCESS) == denies) ordered.push_back(&entries[i]);
  std::vector<BYTE> aces;
  for (const EXPLICIT_ACCESS_W* entry : ordered) {
    const EXPLICIT_ACCESS_W& e = *entry;
    PSID sid = reinterpret_cast<PSID>(e.Trustee.ptstrName);
    size_t length = GetLengthSid(sid);
    ACE_HEADER header{static_cast<BYTE>(e.grfAccessMode == DENY_ACCESS ? ACCESS_DENIED_ACE_TYPE
                                                                       : ACCESS_ALLOWED_ACE_TYPE),
                      static_cast<BYTE>(e.grfInheritance), static_cast<WORD>(8 + length)};
    size_t at = aces.size();
    aces.resize(at + 8 + length);
    std::memcpy(&aces[at], &header, 4);
    std::memcpy(&aces[at + 4], &e.grfAccessPermissions, 4);
    std::memcpy(&aces[at + 8], sid, length);
  }
  auto* acl = static_cast<ACL*>(std::calloc(1, sizeof(ACL) + aces.size()));
  acl->AclRevision = ACL_REVISION;
  acl->AclSize = static_cast<WORD>(sizeof(ACL) + aces.size());
  acl->AceCount = static_cast<WORD>(count);
  if (!aces.empty()) std::memcpy(reinterpret_cast<BYTE*>(acl) + sizeof(ACL), aces.data(), aces.size());
  security().acls.insert(acl);
  *newAcl = acl;
  return ERROR_SUCCESS;
}

extern "C" DWORD WINAPI TreeResetNamedSecurityInfoW(LPWSTR objectName, SE_OBJECT_TYPE objectType,
                                                    SECURITY_INFORMATION info, PSID owner, PSID group, PACL dacl,
                                                    PACL sacl, BOOL keepExplicit, FN_PROGRESS progress,
                                                    PROG_INVOKE_SETTING invokeSetting, PVOID args) {
  const char* call = "TreeResetNamedSecurityInfoW";
  requireFileObject(call, objectType);
  requireSettableParts(call, info, dacl);
  // The stand-in reports no progress: a routine that would be called ends the test.
  if (progress && invokeSetting != ProgressInvokeNever)
    shim::unmodelled(call, "progress invoke setting", invokeSetting);
  if (auto error = shim::fault(call)) return *error;
  if (!objectName) return ERROR_INVALID_PARAMETER;
  if ((info & OWNER_SECURITY_INFORMATION) && !validSid(owner)) return ERROR_INVALID_PARAMETER;
  std::string ownerText = (info & OWNER_SECURITY_INFORMATION) ? sidText(owner) : std::string();
  security().treeResets.push_back({objectName, info, ownerText, group != nullptr, sacl != nullptr, keepExplicit,
                                   progress != nullptr, static_cast<int>(invokeSetting), args != nullptr});
  std::optional<std::string> path = shim::sandboxPathOf(objectName);
  struct stat info2;
  if (!path || stat(path->c_str(), &info2) != 0) return ERROR_FILE_NOT_FOUND;
  testctl::PathSecurity& root = pathSecurity(*path);
  if (info & DACL_SECURITY_INFORMATION) {
    root.dacl = entriesOf(dacl);
    root.protectedDacl = (info & PROTECTED_DACL_SECURITY_INFORMATION) != 0;
  }
  if (info & OWNER_SECURITY_INFORMATION) root.owner = ownerText;
  if (S_ISDIR(info2.st_mode)) {
    std::set<std::string> visited;
    resetChildren(*path, root.dacl, info, ownerText, keepExplicit, visited);
  }
  return ERROR_SUCCESS;
}

extern "C" BOOL WINAPI InitializeAcl(PACL acl, DWORD length, DWORD revision) {
  if (auto error = shim::fault("InitializeAcl")) return fail(*error);
  if (!acl) return fail(ERROR_INVALID_PARAMETER);
  if (length < sizeof(ACL)) return fail(ERROR_INSUFFICIENT_BUFFER);
  if (revision < MIN_ACL_REVISION || revision > MAX_ACL_REVISION || length > 0xFFFF)
    return fail(ERROR_INVALID_PARAMETER);
  if (length % sizeof(DWORD)) shim::unmodelled("InitializeAcl", "length not DWORD-aligned", length);
  *acl = ACL{static_cast<BYTE>(revision), 0, static_cast<WORD>(length), 0, 0};
  return TRUE;
}

extern "C" BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
  if (auto error = shim::fault("InitializeSecurityDescriptor")) return fail(*error);
  if (!descriptor) return fail(ERROR_INVALID_PARAMETER);
  if (revision != SECURITY_DESCRIPTOR_REVISION) return fail(ERROR_UNKNOWN_REVISION);
  *static_cast<SECURITY_DESCRIPTOR*>(descriptor) = SECURITY_DESCRIPTOR{SECURITY_DESCRIPTOR_REVISION, 0, 0,
                                                                       nullptr, nullptr, nullptr, nullptr};
  return TRUE;
}

extern "C" BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL daclPresent, PACL dacl,
                                                 BOOL daclDefaulted) {
  // A defaulted DACL gives way to what a new object inherits; not simulated.
  if (daclPresent && daclDefaulted) shim::unmodelled("SetSecurityDescriptorDacl", "bDaclDefaulted", daclDefaulted);
  if (auto error = shim::fault("SetSecurityDescriptorDacl")) return fail(*error);
  SECURITY_DESCRIPTOR* sd = absoluteDescriptor(descriptor);
  if (!sd) return fail(ERROR_INVALID_SECURITY_DESCR);
  sd->Dacl = daclPresent ? dacl : nullptr;
  sd->Control = static_cast<WORD>(daclPresent ? sd->Control | SE_DACL_PRESENT : sd->Control & ~SE_DACL_PRESENT);
  return TRUE;
}

extern "C" BOOL WINAPI SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID owner, BOOL ownerDefaulted) {
  if (ownerDefaulted) shim::unmodelled("SetSecurityDescriptorOwner", "bOwnerDefaulted", ownerDefaulted);
  if (auto error = shim::fault("SetSecurityDescriptorOwner")) return fail(*error);
  SECURITY_DESCRIPTOR* sd = absoluteDescriptor(descriptor);
  if (!sd) return fail(ERROR_INVALID_SECURITY_DESCR);
  sd->Owner = owner;
  return TRUE;
}

extern "C" BOOL WINAPI SetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor,
                                                    SECURITY_DESCRIPTOR_CONTROL interest,
                                                    SECURITY_DESCRIPTOR_CONTROL bits) {
  // Only the inheritance bits may be set this way; of them the stand-in
  // keeps the DACL's protection.
  const WORD settable = SE_DACL_AUTO_INHERIT_REQ | SE_SACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED |
                        SE_SACL_AUTO_INHERITED | SE_DACL_PROTECTED | SE_SACL_PROTECTED;
  shim::requireOnly("SetSecurityDescriptorControl", "control bits", (interest | bits) & settable, SE_DACL_PROTECTED);
  if (auto error = shim::fault("SetSecurityDescriptorControl")) return fail(*error);
  SECURITY_DESCRIPTOR* sd = absoluteDescriptor(descriptor);
  if (!sd) return fail(ERROR_INVALID_SECURITY_DESCR);
  if ((interest | bits) & ~settable) return fail(ERROR_INVALID_PARAMETER);
  sd->Control = static_cast<WORD>((sd->Control & ~interest) | (bits & interest));
  return TRUE;
}

extern "C" DWORD WINAPI GetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE objectType, SECURITY_INFORMATION info,
                                        PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                                        PSECURITY_DESCRIPTOR* descriptor) {
  requireFileObject("GetSecurityInfo", objectType);
  shim::requireOnly("GetSecurityInfo", "security information", info,
                    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
  if (auto error = shim::fault("GetSecurityInfo")) return *error;
  // The parts point into the descriptor, which the caller must take to free it.
  if (!descriptor) return ERROR_INVALID_PARAMETER;
  for (void** part : {reinterpret_cast<void**>(owner), reinterpret_cast<void**>(group), reinterpret_cast<void**>(dacl),
                      reinterpret_cast<void**>(sacl)})
    if (part) *part = nullptr;
  std::optional<shim::FileHandleInfo> file = shim::fileHandle(handle);
  if (!file) return ERROR_INVALID_HANDLE;
  if (!(file->access & READ_CONTROL)) return ERROR_ACCESS_DENIED;
  std::vector<BYTE> ownerBytes = sidFromText(ownerOf(file->path));
  auto it = security().paths.find(objectPath(file->path));
  bool isProtected = it != security().paths.end() && it->second.protectedDacl;
  std::vector<BYTE> acl = aclBytes(effectiveDacl(file->path));
  size_t bytes = sizeof(SECURITY_DESCRIPTOR) + ownerBytes.size() + acl.size();
  auto* block = static_cast<BYTE*>(shim::localAlloc(bytes, "GetSecurityInfo"));
  if (!block) return ERROR_NOT_ENOUGH_MEMORY;
  auto* sd = reinterpret_cast<SECURITY_DESCRIPTOR*>(block);
  *sd = SECURITY_DESCRIPTOR{SECURITY_DESCRIPTOR_REVISION, 0,
                            static_cast<WORD>(SE_DACL_PRESENT | (isProtected ? SE_DACL_PROTECTED : 0)),
                            nullptr, nullptr, nullptr, nullptr};
  BYTE* at = block + sizeof(SECURITY_DESCRIPTOR);
  if (info & OWNER_SECURITY_INFORMATION) {
    std::memcpy(at, ownerBytes.data(), ownerBytes.size());
    sd->Owner = at;
    if (owner) *owner = at;
  }
  at += ownerBytes.size();
  if (info & DACL_SECURITY_INFORMATION) {
    std::memcpy(at, acl.data(), acl.size());
    sd->Dacl = reinterpret_cast<PACL>(at);
    if (dacl) *dacl = sd->Dacl;
  }
  *descriptor = block;
  return ERROR_SUCCESS;
}

// Sets the security of the one object behind the handle. An unprotected DACL
// takes what the object inherits from its folder behind its own entries.
// Windows then also re-derives the inherited entries of the objects below a
// folder; the stand-in leaves those as they are, so a caller that relies on
// it must set them itself. A group or SACL that is not asked for is ignored,
// as Windows ignores every part it is not asked to set.
extern "C" DWORD WINAPI SetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE objectType, SECURITY_INFORMATION info,
                                        PSID owner, PSID, PACL dacl, PACL) {
  requireFileObject("SetSecurityInfo", objectType);
  requireSettableParts("SetSecurityInfo", info, dacl);
  if (auto error = shim::fault("SetSecurityInfo")) return *error;
  std::optional<shim::FileHandleInfo> file = shim::fileHandle(handle);
  if (!file) return ERROR_INVALID_HANDLE;
  if (((info & DACL_SECURITY_INFORMATION) && !(file->access & WRITE_DAC)) ||
      ((info & OWNER_SECURITY_INFORMATION) && !(file->access & WRITE_OWNER)))
    return ERROR_ACCESS_DENIED;
  if ((info & OWNER_SECURITY_INFORMATION) && !validSid(owner)) return ERROR_INVALID_PARAMETER;
  security().securitySets.push_back(
      {file->path, info, (info & OWNER_SECURITY_INFORMATION) ? sidText(owner) : std::string()});
  std::vector<testctl::AccessEntry> inherited =
      inheritedBy(effectiveDacl(fs::path(file->path).parent_path().string()), file->directory);
  testctl::PathSecurity& sec = pathSecurity(file->path);
  if (info & DACL_SECURITY_INFORMATION) {
    if (info & PROTECTED_DACL_SECURITY_INFORMATION) sec.protectedDacl = true;
    if (info & UNPROTECTED_DACL_SECURITY_INFORMATION) sec.protectedDacl = false;
    sec.dacl = entriesOf(dacl);
    if (!sec.protectedDacl) sec.dacl.insert(sec.dacl.end(), inherited.begin(), inherited.end());
  }
  if (info & OWNER_SECURITY_INFORMATION) sec.owner = sidText(owner);
  return ERROR_SUCCESS;
}

extern "C" DWORD WINAPI GetCurrentProcessId(void) { return kCurrentProcessId; }

extern "C" BOOL WINAPI OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token) {
  // Rights a token is opened with; what a SACL right would need is not simulated.
  shim::requireOnly("OpenProcessToken", "desired access", desiredAccess,
                    TOKEN_ALL_ACCESS | SYNCHRONIZE | GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL |
                        MAXIMUM_ALLOWED);
  if (auto error = shim::fault("OpenProcessToken")) return fail(*error);
  if (!token) return fail(ERROR_NOACCESS);
  if (process != GetCurrentProcess()) {
    // The process handle must have been opened for (at least limited) queries.
    std::optional<DWORD> access = shim::processHandleAccess(process);
    if (!access) return fail(ERROR_INVALID_HANDLE);
    if (!(*access & (PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION))) return fail(ERROR_ACCESS_DENIED);
  }
  // Generic reading and all rights include TOKEN_QUERY; the process's own
  // token grants it everything, so the most it may have does too.
  if (desiredAccess & (GENERIC_READ | GENERIC_ALL | MAXIMUM_ALLOWED)) desiredAccess |= TOKEN_QUERY;
  *token = newTokenHandle(desiredAccess);
  return TRUE;
}

extern "C" BOOL WINAPI GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass,
                                           LPVOID information, DWORD length, PDWORD returnLength) {
  if (auto error = shim::fault("GetTokenInformation")) return fail(*error);
  auto opened = security().tokenHandles.find(token);
  if (opened == security().tokenHandles.end()) return fail(ERROR_INVALID_HANDLE);
  // Every class answered here is read with TOKEN_QUERY.
  if (!(opened->second & TOKEN_QUERY)) return fail(ERROR_ACCESS_DENIED);
  // What Windows does without a place for the length is not documented.
  if (!returnLength) shim::unmodelled("GetTokenInformation", "null ReturnLength", 0);
  const testctl::ProcessToken& t = security().token;
  switch (informationClass) {
    case TokenUser: {
      std::vector<BYTE> sid = sidFromText(t.user);
      DWORD needed = static_cast<DWORD>(sizeof(TOKEN_USER) + sid.size());
      *returnLength = needed;
      if (length < needed || !information) return fail(ERROR_INSUFFICIENT_BUFFER);
      auto* user = static_cast<TOKEN_USER*>(information);
      BYTE* sidAt = static_cast<BYTE*>(information) + sizeof(TOKEN_USER);
      std::memcpy(sidAt, sid.data(), sid.size());
      user->User.Sid = sidAt;
      user->User.Attributes = 0;
      return TRUE;
    }
    case TokenElevation:
    case TokenElevationType: {
      *returnLength = sizeof(DWORD);
      if (length < sizeof(DWORD) || !information) return fail(ERROR_INSUFFICIENT_BUFFER);
      DWORD value = informationClass == TokenElevation ? (t.elevated ? 1u : 0u) : static_cast<DWORD>(t.elevationType);
      std::memcpy(information, &value, sizeof value);
      return TRUE;
    }
    default:
      break;
  }
  if (informationClass > 0 && informationClass < MaxTokenInfoClass)
    shim::unmodelled("GetTokenInformation", "information class", informationClass);
  return fail(ERROR_INVALID_PARAMETER);
}

extern "C" BOOL WINAPI CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID, PSID sid, DWORD* sidSize) {
  if (auto error = shim::fault("CreateWellKnownSid")) return fail(*error);
  if (!sidSize) return fail(ERROR_INVALID_PARAMETER);
  const WellKnown* known = nullptr;
  for (const auto& w : kWellKnown) {
    if (w.type == type) known = &w;
  }
  // Windows knows fewer than 256 types (later versions add to the 120 listed
  // in the header) and refuses any other value.
  if (!known && type >= WinNullSid && type < 256) shim::unmodelled("CreateWellKnownSid", "type", type);
  if (!known) return fail(ERROR_INVALID_PARAMETER);
  DWORD needed = static_cast<DWORD>(8 + 4 * known->subAuthorities.size());
  if (!sid || *sidSize < needed) {
    *sidSize = needed;
    return fail(ERROR_INSUFFICIENT_BUFFER);
  }
  auto* bytes = static_cast<BYTE*>(sid);
  std::memset(bytes, 0, needed);
  bytes[0] = 1;
  bytes[1] = static_cast<BYTE>(known->subAuthorities.size());
  bytes[7] = known->authority;
  for (size_t i = 0; i < known->subAuthorities.size(); ++i)
    std::memcpy(bytes + 8 + 4 * i, &known->subAuthorities[i], 4);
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

bool freeSecurityBlock(HLOCAL block) {
  if (!security().acls.erase(block)) return false;
  std::free(block);
  return true;
}

std::optional<std::string> sidToText(const void* sid) {
  if (!validSid(sid)) return std::nullopt;
  return sidText(sid);
}

std::optional<std::wstring> descriptorSddl(const void* descriptor) {
  if (!isLocalBlock(descriptor) || std::memcmp(descriptor, kDescriptorMagic, sizeof(kDescriptorMagic)) != 0) {
    return std::nullopt;
  }
  return std::wstring(reinterpret_cast<const wchar_t*>(static_cast<const char*>(descriptor) + sizeof(kDescriptorMagic)));
}

void forgetSecurity(const std::string& sandboxPath) {
  // A hard link that goes leaves the file's security to its other names.
  if (security().otherNames.erase(sandboxPath)) return;
  security().paths.erase(sandboxPath);
}

void shareSecurity(const std::string& link, const std::string& existing) {
  security().otherNames[link] = objectPath(existing);
}

void moveSecurity(const std::string& from, const std::string& to) {
  std::map<std::string, testctl::PathSecurity> moved;
  auto& paths = security().paths;
  for (auto it = paths.begin(); it != paths.end();) {
    if (it->first == from || it->first.rfind(from + "/", 0) == 0) {
      moved[to + it->first.substr(from.size())] = it->second;
      it = paths.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [path, value] : moved) paths[path] = value;
  // Hard links keep naming the file, whichever of its names moved.
  auto& names = security().otherNames;
  for (auto& [link, object] : names)
    if (object == from) object = to;
  auto name = names.find(from);
  if (name != names.end()) {
    std::string object = name->second;
    names.erase(name);
    names[to] = object;
  }
}

bool isValidDescriptor(const void* descriptor) {
  return absoluteDescriptor(const_cast<void*>(descriptor)) != nullptr;
}

void requireModelledDescriptor(const char* call, const void* descriptor) {
  if (descriptorSddl(descriptor)) shim::unmodelled(call, "descriptor from SDDL text", 0);
  const auto* sd = static_cast<const SECURITY_DESCRIPTOR*>(descriptor);
  if (sd->Revision != SECURITY_DESCRIPTOR_REVISION) return;  // Windows refuses it
  shim::requireOnly(call, "descriptor control", sd->Control, SE_DACL_PRESENT | SE_DACL_PROTECTED);
  if (sd->Group) shim::unmodelled(call, "descriptor group", reinterpret_cast<uintptr_t>(sd->Group));
  if (sd->Sacl) shim::unmodelled(call, "descriptor SACL", reinterpret_cast<uintptr_t>(sd->Sacl));
  // A NULL DACL lets everyone do anything with the object.
  if ((sd->Control & SE_DACL_PRESENT) && !sd->Dacl) shim::unmodelled(call, "NULL DACL", 0);
}

DWORD applyCreatedSecurity(const std::string& sandboxPath, const void* descriptor) {
  const SECURITY_DESCRIPTOR* sd = absoluteDescriptor(const_cast<void*>(descriptor));
  if (!sd) return ERROR_INVALID_SECURITY_DESCR;
  bool hasDacl = (sd->Control & SE_DACL_PRESENT) && sd->Dacl;
  if (!hasDacl && !sd->Owner) return ERROR_SUCCESS;
  testctl::PathSecurity created;
  created.owner = sd->Owner && validSid(sd->Owner) ? sidText(sd->Owner) : creatorOwner();
  std::vector<testctl::AccessEntry> inherited =
      inheritedBy(effectiveDacl(fs::path(sandboxPath).parent_path().string()), true);
  created.protectedDacl = hasDacl && (sd->Control & SE_DACL_PROTECTED);
  if (hasDacl) created.dacl = entriesOf(sd->Dacl);
  if (!created.protectedDacl) created.dacl.insert(created.dacl.end(), inherited.begin(), inherited.end());
  security().paths[sandboxPath] = created;
  return ERROR_SUCCESS;
}

bool userMay(const std::string& sandboxPath, DWORD access) {
  if (!security().user) return true;
  const std::string sids[] = {*security().user, "S-1-1-0", "S-1-5-11", "S-1-5-32-545"};
  auto isUser = [&sids](const std::string& sid) { return std::find(std::begin(sids), std::end(sids), sid) != std::end(sids); };
  DWORD granted = 0;
  for (const auto& entry : effectiveDacl(sandboxPath))
    if (!(entry.inheritance & INHERIT_ONLY_ACE) && isUser(entry.trustee)) granted |= fileRights(entry.mask);
  // An owner may always read and change the access list.
  if (isUser(ownerOf(sandboxPath))) granted |= READ_CONTROL | WRITE_DAC;
  return (fileRights(access) & ~granted) == 0;
}

void resetSecurity() {
  // What a test left behind (a release armed to fail) goes with the machine.
  for (void* sid : security().sids) std::free(sid);
  for (void* acl : security().acls) std::free(acl);
  security() = Security();
}

}  // namespace shim

namespace testctl {

void setSecurity(const std::wstring& windowsPath, const PathSecurity& value) {
  ::security().paths[objectPath(sandboxPath(windowsPath))] = value;
}

PathSecurity security(const std::wstring& windowsPath) { return pathSecurity(sandboxPath(windowsPath)); }

const std::vector<TreeResetCall>& treeResets() { return ::security().treeResets; }
const std::vector<ExplicitEntry>& lastExplicitEntries() { return ::security().lastEntries; }
bool lastOldAclGiven() { return ::security().lastOldAcl; }
void setProcessToken(const ProcessToken& token) { ::security().token = token; }
size_t liveSids() { return ::security().sids.size(); }
size_t liveAcls() { return ::security().acls.size(); }
const std::vector<SecuritySetCall>& securitySets() { return ::security().securitySets; }

void asUser(const std::string& user, const std::function<void()>& step) {
  struct Identity {
    explicit Identity(const std::string& user) { ::security().user = user; }
    ~Identity() { ::security().user.reset(); }
  } identity(user);
  step();
}

size_t openSecurityHandles() { return openProcessHandles() + ::security().tokenHandles.size(); }

}  // namespace testctl
