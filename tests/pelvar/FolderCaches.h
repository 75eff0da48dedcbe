// Test-only: the library's folder caches back to their state at load, so a
// test can watch them being filled.
#pragma once

#include "ManifestTables.h"

inline void resetFolderCaches() {
  dependencyFolder.clear();
  componentFolder.clear();
  programFilesFolder.clear();
}
