#include <windows.h>

#include "vpn/Common/Utility/Win/PathPins.h"

#include "vpn/Common/Utility/Win/FolderHandles.h"
#include "vpn/Common/Utility/Win/SafePath.h"

bool CPathPins::split(const std::wstring& path) {
  parts_.clear();
  size_t at = PathRootLength(path);
  if (at == 0) return false;
  while (at < path.size()) {
    size_t end = at;
    while (end < path.size() && !IsPathSeparator(path[end])) ++end;
    if (end > at) parts_.push_back({path.substr(at, end - at), path.substr(0, end)});
    at = end + 1;
  }
  if (parts_.empty()) return false;
  // The named entry keeps the path as given, trailing separators and all.
  parts_.back().path = path;
  return true;
}

CPathPins::Reach CPathPins::stop(Reach reach, DWORD error) {
  error_ = error;
  reach_ = reach;
  return reach;
}

CPathPins::Reach CPathPins::pin(const std::wstring& path, DWORD namedAccess, bool followParents) {
  return walk(path, namedAccess, followParents, false, nullptr);
}

CPathPins::Reach CPathPins::pinOrCreate(const std::wstring& path, DWORD namedAccess,
                                        PSECURITY_DESCRIPTOR namedDescriptor) {
  return walk(path, namedAccess, false, true, namedDescriptor);
}

CPathPins::Reach CPathPins::walk(const std::wstring& path, DWORD namedAccess, bool followParents, bool create,
                                 PSECURITY_DESCRIPTOR namedDescriptor) {
  path_ = path;
  namedListed_ = INVALID_FILE_ATTRIBUTES;
  pins_.clear();
  made_.clear();
  reachedNamed_ = false;
  link_.clear();
  // A path without a folder below its root names nothing to work on.
  if (!split(path)) return stop(Reach::Failed, ERROR_INVALID_NAME);
  auto root = std::make_unique<CPinnedFolder>();
  if (DWORD error = root->openRoot(path.substr(0, PathRootLength(path)), kFolderAccess)) {
    bool absent = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return stop(absent ? Reach::Absent : Reach::Failed, error);
  }
  pins_.push_back(std::move(root));
  made_.push_back(false);
  for (size_t i = 0; i < parts_.size(); ++i) {
    const Part& part = parts_[i];
    bool isNamed = i + 1 == parts_.size();
    const CPinnedFolder& above = *pins_.back();
    auto pinned = std::make_unique<CPinnedFolder>();
    DWORD access = isNamed ? namedAccess : kFolderAccess;
    DWORD error = followParents && !isNamed ? pinned->followBelow(above, part.name, part.path, access, kHoldShare)
                                            : pinned->openBelow(above, part.name, part.path, access, kHoldShare);
    if (error == ERROR_SHARING_VIOLATION && isNamed && (access & DELETE)) {
      access &= ~DELETE;
      error = pinned->openBelow(above, part.name, part.path, access, kHoldShare);
    }
    if ((error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) && create) {
      // An empty folder held here may have been made a junction where it
      // is; once something is made in it, it can no longer be.
      if (stoppedAtLink(*pins_.back())) return reach_;
      // A folder this walk makes is held with DELETE, so that it can be
      // removed again.
      error = pinned->createBelow(above, part.name, part.path, access | DELETE, kHoldShare,
                                  isNamed ? namedDescriptor : nullptr);
      if (error == 0) {
        pins_.push_back(std::move(pinned));
        made_.push_back(true);
        // With the new folder in it, the folder above can no longer become
        // a link; whether it did before is asked once more.
        if (stoppedAtLink(*pins_[pins_.size() - 2])) return reach_;
        continue;
      }
      if (error == ERROR_ALREADY_EXISTS) {
        error = pinned->openBelow(above, part.name, part.path, access, kHoldShare);
      } else {
        return stop(Reach::CreateFailed, error);
      }
    }
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return stop(Reach::Absent, error);
    if (error && isNamed) {
      // What the named entry is, as its folder's listing shows it.
      ListedAttributes(above.handle(), part.name, namedListed_);
      return stop(Reach::NamedFailed, error);
    }
    if (error) return stop(Reach::Failed, error);
    if (!isNamed && pinned->isLink()) {
      link_ = part.path;
      return stop(Reach::BelowLink);
    }
    if (!isNamed && !pinned->isFolder()) return stop(Reach::BelowFile);
    pins_.push_back(std::move(pinned));
    made_.push_back(false);
  }
  reachedNamed_ = true;
  return stop(Reach::Named);
}

bool CPathPins::stoppedAtLink(CPinnedFolder& folder) {
  DWORD error = folder.refresh();
  if (error) {
    stop(Reach::Failed, error);
    return true;
  }
  if (!folder.isLink()) return false;
  link_ = folder.path();
  stop(Reach::BelowLink);
  return true;
}

std::vector<CPinnedFolder*> CPathPins::madeFolders() {
  std::vector<CPinnedFolder*> made;
  for (size_t i = pins_.size(); i-- > 0;)
    if (made_[i]) made.push_back(pins_[i].get());
  return made;
}
