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
  // below the root ("C:\", "\\server\share\") down. True when none is a link;
  // false with `link` set to the first that is one, or with `error` set to
  // the system's error for a folder that could not be opened.
  bool pin(const std::wstring& path, std::wstring& link, DWORD& error);

 private:
  std::vector<std::unique_ptr<CPinnedFolder>> pins_;
};
