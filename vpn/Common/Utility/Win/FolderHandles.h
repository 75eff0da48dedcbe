// Entries reached from the handle of the folder they are in, through the NT
// file calls: a name is one part of a path, never a path, so nothing above
// the folder is looked up again, and the entry at that name is opened as
// itself (a link as the link) unless a caller asks to follow it. Each call
// gives 0 or the Win32 error of what failed.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

// Rights and sharing of a folder held while work is done below it: listed,
// its security read, and neither renamed nor removed by anyone meanwhile.
const DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
const DWORD kHoldShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
// An entry opened only to be looked at or changed through its own handle.
const DWORD kEntryAccess = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens the root folder of a path ("C:\", "\\server\share\") by its name.
DWORD OpenRootFolder(const std::wstring& root, DWORD access, HANDLE& opened);

// Opens the entry `name` of `folder`; `followLink` opens what a link there
// names instead, and lets a server reached that way only identify the caller.
DWORD OpenEntryBelow(HANDLE folder, const std::wstring& name, DWORD access, DWORD share, bool followLink,
                     HANDLE& opened);

// Opens the entry `name` of `folder`, which must be a file or a link to one,
// as itself; a folder there fails (with ERROR_ACCESS_DENIED).
DWORD OpenFileBelow(HANDLE folder, const std::wstring& name, DWORD access, HANDLE& opened);

// Creates the folder `name` in `folder` with `descriptor` (null: what it
// inherits) and opens it; ERROR_ALREADY_EXISTS when the name is taken.
DWORD CreateFolderBelow(HANDLE folder, const std::wstring& name, DWORD access, DWORD share,
                        PSECURITY_DESCRIPTOR descriptor, HANDLE& opened);

// The attributes of the entry behind the handle.
DWORD EntryAttributes(HANDLE entry, DWORD& attributes);
// How many names (hard links) the file behind the handle has.
DWORD EntryLinkCount(HANDLE entry, DWORD& links);
DWORD SetEntryAttributes(HANDLE entry, DWORD attributes);

// Marks the entry for deletion when its handles close; `ignoreReadOnly`
// deletes a read-only file without clearing its attribute, which belongs
// to every name of the file.
DWORD DeleteThroughHandle(HANDLE entry, bool ignoreReadOnly = false);

// Gives the file behind `entry` the name `name` in `folder`, replacing a
// file of that name when `replace`.
DWORD RenameThroughHandle(HANDLE entry, HANDLE folder, const std::wstring& name, bool replace);

// The attributes the listing of `folder` shows for its entry `name`, or
// INVALID_FILE_ATTRIBUTES when it shows none. Where a handle does not tell
// that its entry is a link (Wine, for a Unix symbolic link) the listing
// still does. Asks the folder's handle once: a handle listed before keeps
// the names its first listing chose.
DWORD ListedAttributes(HANDLE folder, const std::wstring& name, DWORD& attributes);

// The entries of a folder, listed through its handle; "." and ".." are
// left out.
class CFolderListing {
 public:
  explicit CFolderListing(HANDLE folder);
  CFolderListing(const CFolderListing&) = delete;
  CFolderListing& operator=(const CFolderListing&) = delete;
  ~CFolderListing();

  // The next entry; false at the end (error() 0) or when a query failed.
  bool next(std::wstring& name, DWORD& attributes);
  DWORD error() const { return error_; }
  // Whether the failed query was the first one.
  bool failedAtFirst() const { return error_ != 0 && queries_ == 1; }

 private:
  bool query();

  HANDLE folder_;
  std::unique_ptr<ULONGLONG[]> buffer_;
  size_t at_ = 0;     // offset of the next entry in the buffer
  bool empty_ = true; // nothing left in the buffer
  bool ended_ = false;
  unsigned queries_ = 0;
  DWORD error_ = 0;
};
