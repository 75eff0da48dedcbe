// The objects of the files area as its NT calls (ntfiles.cpp) reach them:
// the table of open handles, and opening, creating, listing, deleting and
// renaming entries by their sandbox paths with the same checks the Win32
// calls of files.cpp make.
#pragma once

#include <windows.h>

#include "testctl.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace shim {

// Rights a file handle can be opened with: generic, standard and the
// specific rights of files and folders.
const DWORD kFileOpenRights = GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | DELETE | READ_CONTROL |
                              WRITE_DAC | WRITE_OWNER | SYNCHRONIZE | 0x1FF;
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The attributes an entry keeps here: read-only, and the archive bit every
// file shows; NORMAL stands for none.
const DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL;

// One entry of a folder as a listing reports it.
struct ListedEntry {
  std::wstring name;
  std::string path;  // its sandbox path
  DWORD attributes;
  uint64_t size;
  uint64_t id;
};

// Where a handle's directory queries stand: the listing is read at the
// first query, and each query hands out the entries that follow.
struct DirectoryQuery {
  bool started = false;
  std::vector<ListedEntry> entries;
  size_t next = 0;
};

struct OpenFile {
  std::string path;  // where the object is now: a rename carries it along
  dev_t device;
  ino_t inode;
  DWORD access;  // specific rights
  DWORD share;
  int fd;
  bool directory;
  bool link;  // the link itself, opened without following it
  // The folder became a link where it is (testctl::turnIntoLink) while this
  // handle was open: the handle still stands for the folder itself.
  bool becameLink = false;
  bool deletePending = false;
  uint64_t position = 0;
  // Handles of CreateFileW are synchronous; an NT open is only with
  // FILE_SYNCHRONOUS_IO_ALERT or FILE_SYNCHRONOUS_IO_NONALERT.
  bool synchronous = true;
  DirectoryQuery query = {};
  // FILE_FLAG_DELETE_ON_CLOSE: closing the handle marks the object for deletion.
  bool deleteOnClose = false;
};

// The open file behind a handle, or null.
OpenFile* openFile(HANDLE handle);

// Opens the entry at `path` (the link itself when `openLink`, else what it
// names) for the specific rights `access`, checked against the handles
// already open, the holds a test armed and, inside testctl::asUser, the
// access list. A folder opens only with `allowFolders`; `deleteOnClose`
// refuses what cannot be deleted (`access` holds DELETE then). A handle
// opened through a link stands for the link's target. Invalid, with the
// Win32 error in `error`, when it cannot be opened.
HANDLE openEntryAt(const std::string& path, bool openLink, DWORD access, DWORD share, bool allowFolders,
                   DWORD& error, bool deleteOnClose = false);

// Makes the folder at `path` with the security of `descriptor` (null: what
// it inherits); 0 or the Win32 error.
DWORD createFolderAt(const std::string& path, const void* descriptor);
// Runs the test's hook for a folder that has just appeared.
void announceCreatedFolder(const std::wstring& windowsPath);

// What is at a path of the sandbox, a link seen as itself.
struct Entry {
  bool found = false;
  bool link = false;
  bool folder = false;  // a folder, or a link to one
  struct stat info = {};
};
Entry entryAt(const std::string& path);

// A name in the form names are compared in: Windows names are
// case-insensitive, and ASCII folding is enough for the names the project
// uses.
std::string foldCase(std::string name);

// The entries of the folder open as `folder` (at `path`) in the order NTFS
// lists them, with "." and ".." first when `withDots`.
std::vector<ListedEntry> listFolderAt(int folder, const std::string& path, bool withDots);

// Marks the object for deletion when its last handle closes (`remove`), or
// takes the mark back; 0 or the Win32 error (5 for a read-only file unless
// `ignoreReadOnly`, or a running image; 145 for a folder that is not empty).
DWORD markForDeletion(OpenFile& open, bool remove, bool ignoreReadOnly);

// Sets the read-only bit of the object as `attributes` has it (0 leaves it).
DWORD setAttributesOf(OpenFile& open, DWORD attributes);

// The attributes the handle reports.
DWORD attributesOfOpen(const OpenFile& open);

// Moves the entry at `from` to `to` on the same volume, replacing a file
// there when `replace`; handles, holds and security go with it. 0 or the
// Win32 error.
DWORD moveEntryTo(const std::string& from, bool folder, const std::string& to, bool replace);

// The sandbox path of the entry `name` of the folder at `folder`, matched
// without regard to case as Windows matches names.
std::string entryPathIn(const std::string& folder, const std::wstring& name);
// "C:\a\b" for the sandbox path of C:\a\b.
std::wstring windowsPathOf(const std::string& sandboxPath);
// The drive letter a sandbox path lies on, 0 for none.
wchar_t volumeOf(const std::string& sandboxPath);

// Runs, once, the steps a test armed for this moment and path.
void runFileSteps(testctl::FileMoment moment, const std::string& path);

void resetNtFiles();

}  // namespace shim
