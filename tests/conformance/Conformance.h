// What differs between the two sides of the conformance suite: where a real
// installer session and a real service come from.
#pragma once

#include <windows.h>
#include <msiquery.h>

#include <functional>
#include <string>

namespace conformance {

// An installer session of its own; closed by closeSession.
MSIHANDLE openSession();
void closeSession(MSIHANDLE session);

// A stopped service with the given start type that reaches the running state
// when started and stops when asked; removed by removeService.
void makeService(const std::wstring& name, DWORD startType);
void removeService(const std::wstring& name);

// Why the private-namespace calls cannot be made on this side, or null when they can.
const char* privateNamespacesUnavailable();

// A process that runs while the test does, with its Win32 image path.
struct RunningProcess {
  DWORD pid;
  std::wstring imagePath;
};
RunningProcess runningProcess();

// A file with these bytes (parent folders created), and a folder.
void seedFile(const std::wstring& path, const std::string& bytes);
void seedFolder(const std::wstring& path);
// True where the Windows side runs under Wine, for the rows where Wine
// differs from the documented behaviour that the stand-in follows.
bool runsUnderWine();
// A directory link at `link` to the folder `target`; false when this side
// cannot make one (it needs a privilege on Windows).
bool makeFolderLink(const std::wstring& link, const std::wstring& target);
// A second name `link` for the file `existing`.
bool makeHardLink(const std::wstring& link, const std::wstring& existing);
// Runs `step` as another process of a standard user; false, without running
// it, where this side has no such account to run it as.
bool asStandardUser(const std::string& user, const std::function<void()>& step);
// Removes HKLM\SOFTWARE\<name> with its subkeys from both registry views.
void removeSoftwareKey(const std::wstring& name);
// The network adapters of the machine: the real ones on Windows; on the
// host, a loopback adapter as Windows reports it.
void seedNetworkAdapters();

// Program Files (x86) moved to `path` (made if missing) as an administrator
// relocates it, for the life of the object.
class MovedProgramFilesX86 {
 public:
  explicit MovedProgramFilesX86(const std::wstring& path);
  ~MovedProgramFilesX86();
  MovedProgramFilesX86(const MovedProgramFilesX86&) = delete;
  MovedProgramFilesX86& operator=(const MovedProgramFilesX86&) = delete;

 private:
  std::wstring valueName_;  // the setting that was changed
  bool hadValue_ = false;
  std::wstring saved_;      // and what it held
};

}  // namespace conformance
