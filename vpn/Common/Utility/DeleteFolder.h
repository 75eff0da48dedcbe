// Depth-first delete of a folder tree, with deletion at reboot for what stays.
#pragma once

#include <string>

// Deletes everything below `folder` and the folder itself. A file that cannot
// be deleted goes through FileRenameDeleteOnReboot (moved first when
// `temporaryFolder` is not empty); a folder that stays is marked for deletion
// at reboot. A reparse point is removed as a link and never entered. True
// only when the folder itself was removed.
bool RecursiveDeleteDirectory(const std::wstring& folder, const std::wstring& temporaryFolder);
