#include <windows.h>

#include "vpn/Common/Utility/Win/PinnedFolder.h"

#include "vpn/Common/Utility/Win/FolderHandles.h"
#include "vpn/Common/Utility/Win/SafePath.h"
#include "vpn/Common/Utility/Win/TrustedAccounts.h"

DWORD CPinnedFolder::openRoot(const std::wstring& root, DWORD access) {
  close();
  CHandle opened;
  if (DWORD error = OpenRootFolder(root, access, *opened.receive())) return error;
  return take(nullptr, opened, root, access, 0);
}

DWORD CPinnedFolder::openBelow(const CPinnedFolder& parent, const std::wstring& name, const std::wstring& path,
                               DWORD access, DWORD share, DWORD listed) {
  close();
  CHandle opened;
  if (DWORD error = OpenEntryBelow(parent.handle(), name, access, share, false, *opened.receive())) return error;
  if (listed == INVALID_FILE_ATTRIBUTES) {
    // Asked once the entry is held, so the name shows what is held.
    if (DWORD error = ListedAttributes(parent.handle(), name, listed)) return error;
    if (listed == INVALID_FILE_ATTRIBUTES) listed = 0;
  }
  return take(&parent, opened, path, access, listed);
}

DWORD CPinnedFolder::openListed(const CPinnedFolder& parent, const std::wstring& name, const std::wstring& path,
                                DWORD listed, DWORD extraAccess) {
  bool asFolder = (listed & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == FILE_ATTRIBUTE_DIRECTORY;
  for (int attempt = 0;; ++attempt) {
    DWORD access = (asFolder ? kFolderAccess : kEntryAccess) | extraAccess;
    DWORD share = asFolder ? kHoldShare : kShareAll;
    DWORD error = openBelow(parent, name, path, access, share, listed);
    if (error == ERROR_SHARING_VIOLATION && asFolder && (access & DELETE))
      error = openBelow(parent, name, path, access & ~DELETE, share, listed);
    if (error || isPlainFolder() == asFolder || attempt == 1) return error;
    asFolder = isPlainFolder();
  }
}

DWORD CPinnedFolder::openListedFile(const CPinnedFolder& parent, const std::wstring& name, const std::wstring& path,
                                    DWORD listed, DWORD access) {
  close();
  CHandle opened;
  if (DWORD error = OpenFileBelow(parent.handle(), name, access, *opened.receive())) return error;
  hold(&parent, opened, path, access, listed);
  return 0;
}

DWORD CPinnedFolder::followBelow(const CPinnedFolder& parent, const std::wstring& name, const std::wstring& path,
                                 DWORD access, DWORD share) {
  close();
  CHandle opened;
  if (DWORD error = OpenEntryBelow(parent.handle(), name, access, share, true, *opened.receive())) return error;
  return take(&parent, opened, path, access, 0);
}

DWORD CPinnedFolder::createBelow(const CPinnedFolder& parent, const std::wstring& name, const std::wstring& path,
                                 DWORD access, DWORD share, PSECURITY_DESCRIPTOR descriptor) {
  close();
  CHandle opened;
  if (DWORD error = CreateFolderBelow(parent.handle(), name, access, share, descriptor, *opened.receive()))
    return error;
  return take(&parent, opened, path, access, 0);
}

DWORD CPinnedFolder::take(const CPinnedFolder* parent, CHandle& opened, const std::wstring& path, DWORD access,
                          DWORD listed) {
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  if (DWORD error = EntryAttributes(opened.get(), attributes)) return error;
  hold(parent, opened, path, access, attributes | (listed & FILE_ATTRIBUTE_REPARSE_POINT));
  return 0;
}

void CPinnedFolder::hold(const CPinnedFolder* parent, CHandle& opened, const std::wstring& path, DWORD access,
                         DWORD attributes) {
  *handle_.receive() = opened.release();
  parent_ = parent;
  path_ = path;
  access_ = access;
  attributes_ = attributes;
  security_.reset();
  securityRead_ = false;
}

DWORD CPinnedFolder::refresh() {
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  if (DWORD error = EntryAttributes(handle(), attributes)) return error;
  attributes_ = attributes | (attributes_ & FILE_ATTRIBUTE_REPARSE_POINT);
  return 0;
}

const CFolderSecurity* CPinnedFolder::security() const {
  if (!securityRead_) {
    securityRead_ = true;
    CFolderSecurity read;
    if (read.read(handle()) == 0) security_ = read;
  }
  return security_ ? &*security_ : nullptr;
}

bool CPinnedFolder::couldBeReplaced(CTrustedAccounts& trusted) const {
  if (!parent_) return false;
  const CFolderSecurity* own = security();
  const CFolderSecurity* parents = parent_->security();
  if (!own || !parents) return true;
  bool removable = own->untrustedMay(DELETE, trusted) || parents->untrustedMay(FILE_DELETE_CHILD, trusted);
  return removable && parents->untrustedMay(FILE_ADD_SUBDIRECTORY | FILE_ADD_FILE, trusted);
}

bool CPinnedFolder::couldBecomeLink(CTrustedAccounts& trusted, const CFolderSecurity* entry, bool othersGo) const {
  if (!parent_) return false;
  const CFolderSecurity* own = security();
  if (!own) return true;
  if (!own->untrustedMay(FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES, trusted)) return false;
  if (own->untrustedMay(FILE_DELETE_CHILD, trusted)) return true;
  if (entry && !entry->untrustedMay(DELETE, trusted)) return false;
  return othersGo || untrustedMayEmpty(trusted);
}

bool CPinnedFolder::untrustedMayEmpty(CTrustedAccounts& trusted) const {
  // Listed through a handle of its own: the held one may be listed by the
  // work going on below it.
  CHandle listed;
  if (OpenEntryBelow(parent_->handle(), LastPathPart(path_), kFolderAccess, kShareAll, false, *listed.receive()))
    return true;
  CFolderListing listing(listed.get());
  std::wstring name;
  DWORD attributes = 0;
  while (listing.next(name, attributes)) {
    CFolderSecurity security;
    if (security.readBelow(listed.get(), name) == 0 && !security.untrustedMay(DELETE, trusted)) return false;
  }
  return true;
}
