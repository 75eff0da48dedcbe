#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace testctl {

// A running process. The reset machine holds the idle process (0) and System
// (4), which cannot be opened, and the current process (GetCurrentProcessId(),
// "C:\Windows\System32\msiexec.exe"); seeded ones follow in the order given.
struct ProcessSeed {
  DWORD pid;
  std::wstring imagePath;
  DWORD openError = 0;   // non-zero: OpenProcess fails with it (e.g. 5)
  DWORD queryError = 0;  // non-zero: the image path query fails with it (e.g. 31 for an exiting process)
};
void seedProcess(const ProcessSeed& process);

// Process handles opened and not yet closed.
size_t openProcessHandles();

}  // namespace testctl
