// The folders of a path from its root down to the named entry, each held
// (see CPinnedFolder) and reached from the held folder above it: once the
// root ("C:\", "\\server\share\") is opened by its name, no part of the path
// is looked up by name again, and none of the folders can be renamed or
// replaced by a link while the action works below them.
#pragma once

#include <windows.h>

#include "vpn/Common/Utility/Win/PinnedFolder.h"

#include <memory>
#include <string>
#include <vector>

class CPathPins {
 public:
  // How far down the path the pins got.
  enum class Reach {
    Named,        // everything held, the named entry too
    Absent,       // a part of the path does not exist
    BelowLink,    // a folder above the named entry is a link (link())
    BelowFile,    // a part above the named entry is a file
    Failed,        // a folder above could not be opened (error())
    CreateFailed,  // a missing folder could not be made (error())
    NamedFailed,   // the named entry could not be opened (error())
  };

  CPathPins() = default;
  CPathPins(const CPathPins&) = delete;
  CPathPins& operator=(const CPathPins&) = delete;

  // Holds the root, each folder above the named entry, and the named entry
  // with `namedAccess`, each opened as itself. With DELETE asked, a named
  // entry that another process holds without sharing deletion is held
  // without it. `followParents` goes through links above the named entry
  // instead of stopping there, for the check that changes nothing.
  Reach pin(const std::wstring& path, DWORD namedAccess, bool followParents = false);

  // The same, making each missing folder below the held one above it, the
  // named one with `namedDescriptor` and the others with what they inherit;
  // each is held before the next is made in it. A name taken meanwhile is
  // taken as it is found: a folder is used, a link stops the walk.
  Reach pinOrCreate(const std::wstring& path, DWORD namedAccess, PSECURITY_DESCRIPTOR namedDescriptor);

  // How far the last pin or pinOrCreate got, on which path.
  Reach reach() const { return reach_; }
  const std::wstring& path() const { return path_; }
  CPinnedFolder& named() { return *pins_.back(); }
  // The deepest folder held above the named entry.
  const CPinnedFolder& parent() const { return *pins_[pins_.size() - (reachedNamed_ ? 2 : 1)]; }
  // The name of the named entry in its folder.
  const std::wstring& namedName() const { return parts_.back().name; }
  const std::wstring& link() const { return link_; }
  DWORD error() const { return error_; }
  // With NamedFailed: the attributes the folder's listing shows for the
  // named entry, or INVALID_FILE_ATTRIBUTES.
  DWORD namedListedAttributes() const { return namedListed_; }
  // Whether pinOrCreate made the named folder.
  bool madeNamed() const { return reachedNamed_ && made_.back(); }
  // The folders pinOrCreate made, deepest first.
  std::vector<CPinnedFolder*> madeFolders();

 private:
  struct Part {
    std::wstring name;
    std::wstring path;  // the path up to and with this part
  };
  bool split(const std::wstring& path);
  Reach walk(const std::wstring& path, DWORD namedAccess, bool followParents, bool create,
             PSECURITY_DESCRIPTOR namedDescriptor);
  Reach stop(Reach reach, DWORD error = 0);
  // Whether the held `folder` has become a link where it is (or its
  // attributes cannot be read), which stops the walk.
  bool stoppedAtLink(CPinnedFolder& folder);

  std::wstring path_;
  std::vector<Part> parts_;
  std::vector<std::unique_ptr<CPinnedFolder>> pins_;  // the root first
  std::vector<bool> made_;                            // for each pin
  bool reachedNamed_ = false;
  Reach reach_ = Reach::Absent;
  std::wstring link_;
  DWORD error_ = 0;
  DWORD namedListed_ = INVALID_FILE_ATTRIBUTES;
};
