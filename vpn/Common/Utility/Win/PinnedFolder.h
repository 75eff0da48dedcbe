// A folder held open while the work below it is done. The handle shares
// reading and writing but not deleting, so the folder can be neither renamed
// nor removed, nor replaced by a link, until it is closed; it is opened
// without following a link, so a link is seen as one and never entered.
#pragma once

#include <windows.h>

#include "vpn/Common/Utility/Win/ScopedWin32.h"

#include <string>

class CPinnedFolder {
 public:
  CPinnedFolder() = default;
  CPinnedFolder(const CPinnedFolder&) = delete;
  CPinnedFolder& operator=(const CPinnedFolder&) = delete;

  // Opens the entry at `path` for listing and reading its attributes, and for
  // `access` besides; false, with the system's error as the last error, when
  // it cannot be opened or asked.
  bool open(const std::wstring& path, DWORD access = 0);
  // Opens a file itself for reading its attributes and for `access`, sharing
  // everything: it holds nothing below it.
  bool openFile(const std::wstring& path, DWORD access);
  // The attributes of the entry held; a link shows FILE_ATTRIBUTE_REPARSE_POINT.
  DWORD attributes() const { return attributes_; }
  bool isLink() const { return (attributes_ & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
  bool isPlainFolder() const {
    return (attributes_ & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == FILE_ATTRIBUTE_DIRECTORY;
  }
  HANDLE handle() const { return handle_.get(); }
  void close() { handle_.reset(); }

 private:
  bool take(HANDLE opened, const std::wstring& path);

  CHandle handle_;
  DWORD attributes_ = INVALID_FILE_ATTRIBUTES;
};

// Opens a file, without following a link, for `access` only: rights that
// take no part in sharing let it open beside any other holder. Invalid
// (INVALID_HANDLE_VALUE) when it cannot be opened.
HANDLE OpenEntryItself(const std::wstring& path, DWORD access);

// The attributes the handle reports, or INVALID_FILE_ATTRIBUTES.
DWORD AttributesOfHandle(HANDLE handle);
