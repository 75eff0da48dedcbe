#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testctl {

// The Linux folder that stands for the machine's disks; drive C: is its
// subfolder "C". Created on first use, emptied by reset().
std::string sandboxFolder();

// The Linux path of a Windows path on drive C: ("C:\a\b" -> <sandbox>/C/a/b),
// names in UTF-8.
std::string sandboxPath(const std::wstring& windowsPath);

// Creates or replaces a file with these bytes, and any missing parent folders.
void writeFile(const std::wstring& windowsPath, const std::string& bytes);
void makeDirectory(const std::wstring& windowsPath);

// File handles opened by CreateFileW and not yet closed.
size_t openFileHandles();

// From now on a ReadFile that starts at or past byte `offset` of a file fails
// with `error`; a read that starts before it stops at the offset.
void failReadsAt(uint64_t offset, DWORD error);

// From now on GetFileSizeEx reports `size` for every file.
void reportFileSize(int64_t size);

// Drive D: is a second volume beside C: in the sandbox (subfolder "D");
// sandboxPath maps both. A link stands for a reparse point: a directory link
// (junction or directory symbolic link) reads as DIRECTORY | REPARSE_POINT,
// a file link as ARCHIVE | REPARSE_POINT. `target` is a Windows path.
void makeLink(const std::wstring& linkPath, const std::wstring& target);
void makeHardLink(const std::wstring& linkPath, const std::wstring& existingFile);
bool pathExists(const std::wstring& windowsPath);  // the entry itself, a link not followed
void setReadOnly(const std::wstring& windowsPath, bool readOnly);
bool isReadOnly(const std::wstring& windowsPath);

// How another process holds a file: a running image (DeleteFileW fails
// with 5, a move works and the hold moves with the file) or an open handle
// without share-delete (DeleteFileW and MoveFileExW fail with 32).
enum class FileHold { RunningImage, NoShareDelete };
void holdFile(const std::wstring& windowsPath, FileHold hold);
// A folder in use, as a process's working folder: RemoveDirectoryW and
// moves of it fail with 32.
void holdFolder(const std::wstring& windowsPath);

// Runs `step` once, as another process would, at a moment of the code
// under test: right after FindFirstFileW, FindNextFileW or
// NtQueryDirectoryFile handed out the entry at `windowsPath` (Listed),
// right after CreateFileW, NtCreateFile or FindFirstFileW opened it (Opened;
// a listing lists the folder it opened, even when the step then renames it),
// or right after NtCreateFile found nothing there (Missed). The step's own
// calls are checked as any other: a rename of a folder someone holds without
// FILE_SHARE_DELETE fails with 32.
enum class FileMoment { Listed, Opened, Missed };
void afterFileEvent(FileMoment moment, const std::wstring& windowsPath, std::function<void()> step);

// The entry is deleted right after a FindFirstFileW or FindNextFileW
// listed it, as if another process removed it then.
void vanishAfterListing(const std::wstring& windowsPath);

// Makes a link as another process would: false when the name is taken, the
// folder is missing or, inside testctl::asUser, the user may not add to it.
bool plantLink(const std::wstring& linkPath, const std::wstring& target);

// Makes the empty folder at `folderPath` a directory link to `target` where
// it is, as another process would by setting a junction on it through a
// handle with FILE_WRITE_DATA or FILE_WRITE_ATTRIBUTES: false when it is no
// empty folder, a handle open to it does not share writing or, inside
// testctl::asUser, the user may not write it. Handles open to it then show a
// reparse point; a name below one of them is not found (the folder was
// empty), and creating one there is not modelled.
bool turnIntoLink(const std::wstring& folderPath, const std::wstring& target);

// MoveFileExW with MOVEFILE_DELAY_UNTIL_REBOOT, in order; `to` is empty for
// a deletion. `flags` as given (MOVEFILE_REPLACE_EXISTING decides at the
// start whether an existing target is replaced).
struct PendingRename {
  std::wstring from;
  std::wstring to;
  DWORD flags = MOVEFILE_DELAY_UNTIL_REBOOT;
};
const std::vector<PendingRename>& pendingRenames();

// Runs after each folder CreateDirectoryW makes, as another process that
// acts the moment the folder appears.
void onDirectoryCreated(std::function<void(const std::wstring&)> hook);

// Find handles opened by FindFirstFileW and not yet closed.
size_t openSearchHandles();

}  // namespace testctl
