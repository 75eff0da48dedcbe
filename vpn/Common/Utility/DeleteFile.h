// The fallback for a file that cannot be deleted now.
#pragma once

#include <string>

// Moves the file into `temporaryFolder` (when `moveFirst`) under
// "Orvalink_delete_after_reboot_<HHMMSSddmmYYYY>_<name>" and marks it, or the
// file itself when the move fails, for deletion at the next reboot. True only
// when every step asked for worked; a folder or missing path gives false.
bool FileRenameDeleteOnReboot(const std::wstring& file, bool moveFirst, const std::wstring& temporaryFolder);

// The name a file gets in `targetFolder` for deletion at reboot, stamped
// with the current local time.
std::wstring RebootDeleteName(const std::wstring& targetFolder, const std::wstring& fileName);
