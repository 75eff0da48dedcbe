// The folders on a path between its root and the named folder, held open
// (see CPinnedFolder) so that none of them can be renamed or replaced by a
// link while an action works below them.
#pragma once

#include <windows.h>

#include "vpn/Common/Utility/Win/PinnedFolder.h"

#include <memory>
#include <string>
#include <vector>

class CPathPins {
 public:
  // Pins every existing folder above the last part of `path`, from the one
  // below the root ("C:\", "\\server\share\") down. 0 when none is a link;
  // ERROR_REPARSE_POINT_ENCOUNTERED with `link` set to the first that is one;
  // or the system's error of a folder that could not be opened.
  DWORD pin(const std::wstring& path, std::wstring& link);

 private:
  std::vector<std::unique_ptr<CPinnedFolder>> pins_;
};
