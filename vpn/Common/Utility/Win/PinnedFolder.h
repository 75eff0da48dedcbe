// An entry held open while the work below or on it is done, reached from
// the held handle of its parent (the root of a path is the one entry opened
// by its name). A folder held with kHoldShare can be neither renamed nor
// removed, nor replaced by a link, until it is closed; an entry is opened
// as itself, so a link is seen as one and never entered.
#pragma once

#include <windows.h>

#include "vpn/Common/Utility/Win/FolderSecurity.h"
#include "vpn/Common/Utility/Win/ScopedWin32.h"

#include <optional>
#include <string>

class CTrustedAccounts;

class CPinnedFolder {
 public:
  CPinnedFolder() = default;
  CPinnedFolder(const CPinnedFolder&) = delete;
  CPinnedFolder& operator=(const CPinnedFolder&) = delete;

  // Each gives 0 or the system's error. `path` is the entry's full path,
  // for log lines and reboot marks only.
  //
  // Opens the root folder `root` ("C:\", "\\server\share\").
  DWORD openRoot(const std::wstring& root, DWORD access);
  // Opens the entry `name` of `parent` as itself. `listed` is what the
  // parent's listing showed for it; INVALID_FILE_ATTRIBUTES has the listing
  // asked now, which tells a link where the handle does not.
  DWORD openBelow(const CPinnedFolder& parent, const std::wstring& name, const std::wstring& path, DWORD access,
                  DWORD share, DWORD listed = INVALID_FILE_ATTRIBUTES);
  // Opens the entry `name` that the listing of `parent` showed with
  // `listed`: a folder held (kFolderAccess, kHoldShare; without DELETE when
  // someone holds it without sharing deletion), anything else shared with
  // everyone (kEntryAccess), and `extraAccess` besides. An entry that turns
  // out to be something else than listed is opened again as what it is.
  DWORD openListed(const CPinnedFolder& parent, const std::wstring& name, const std::wstring& path, DWORD listed,
                   DWORD extraAccess);
  // Opens the entry `name` that the listing of `parent` showed as a file
  // with `listed`, as itself, for `access`, sharing everything: a file or a
  // link to one, whose attributes are taken from the listing; a folder there
  // fails.
  DWORD openListedFile(const CPinnedFolder& parent, const std::wstring& name, const std::wstring& path, DWORD listed,
                       DWORD access);
  // Opens what the entry `name` of `parent` names, through a link there.
  DWORD followBelow(const CPinnedFolder& parent, const std::wstring& name, const std::wstring& path, DWORD access,
                    DWORD share);
  // Creates the folder `name` in `parent` with `descriptor` and holds it.
  DWORD createBelow(const CPinnedFolder& parent, const std::wstring& name, const std::wstring& path, DWORD access,
                    DWORD share, PSECURITY_DESCRIPTOR descriptor);
  void close() { handle_.reset(); }
  // Reads the attributes again through the handle: an empty folder may
  // have been made a link where it is while it was held.
  DWORD refresh();

  HANDLE handle() const { return handle_.get(); }
  // The rights the handle was opened with.
  DWORD access() const { return access_; }
  const std::wstring& path() const { return path_; }
  const CPinnedFolder* parent() const { return parent_; }
  // The attributes of the entry held; a link shows FILE_ATTRIBUTE_REPARSE_POINT.
  DWORD attributes() const { return attributes_; }
  bool isLink() const { return (attributes_ & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
  bool isFolder() const { return (attributes_ & FILE_ATTRIBUTE_DIRECTORY) != 0; }
  bool isPlainFolder() const { return isFolder() && !isLink(); }

  // Whether an account that is not trusted could take this folder away
  // (DELETE on it, or FILE_DELETE_CHILD on its parent) and make something
  // in its place (FILE_ADD_SUBDIRECTORY or FILE_ADD_FILE on its parent),
  // which would send a path through it elsewhere. The root cannot be taken
  // away; a folder whose security cannot be read counts as replaceable.
  bool couldBeReplaced(CTrustedAccounts& trusted) const;

  // Whether an account that is not trusted could make this folder itself a
  // link: a reparse point is set on an empty folder through a handle with
  // FILE_WRITE_DATA or FILE_WRITE_ATTRIBUTES. Emptying it takes removing
  // the entry on the path, whose security is `entry` (DELETE on it, or
  // FILE_DELETE_CHILD here; unreadable counts as removable), and, unless
  // `othersGo` (the delete removes them), every other entry it holds. The
  // root is never empty.
  bool couldBecomeLink(CTrustedAccounts& trusted, const CFolderSecurity* entry, bool othersGo) const;

  // The security read through the handle, once; null when it cannot be read.
  const CFolderSecurity* security() const;

 private:
  // Each holds `opened` from then on; a failed take leaves it with its owner.
  DWORD take(const CPinnedFolder* parent, CHandle& opened, const std::wstring& path, DWORD access, DWORD listed);
  void hold(const CPinnedFolder* parent, CHandle& opened, const std::wstring& path, DWORD access, DWORD attributes);
  // Whether an untrusted account may remove every entry of this folder.
  bool untrustedMayEmpty(CTrustedAccounts& trusted) const;

  CHandle handle_;
  std::wstring path_;
  const CPinnedFolder* parent_ = nullptr;
  DWORD attributes_ = INVALID_FILE_ATTRIBUTES;
  DWORD access_ = 0;
  mutable std::optional<CFolderSecurity> security_;
  mutable bool securityRead_ = false;
};
