// What the areas of the stand-in share: fault arming and the reset of each area.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace shim {

// Counts a call of `function`; returns the armed error when this call must fail.
std::optional<DWORD> fault(const char* function);

// Calls that Windows does not promise to leave the last error alone overwrite it,
// so code that reads it too late sees a wrong value.
void clobberLastError();

UINT ansiCodePage();

// Narrow (UTF-8) form of a wide text, for recorded calls.
std::string utf8(const std::wstring& text);

void resetFaults();
void resetCharset();
void resetClock();
void resetDebugOutput();
void resetFiles();
void resetHeap();
void resetSession();
void resetServices();
void resetSetupApi();
void resetSynch();
void resetLibLoader();
void resetMessages();
void resetSysInfo();

// Lower-case file name of a module handle of the library-loader area; empty
// for a handle it did not give out.
std::wstring moduleName(HMODULE module);
// The kernel32 exports of the system-information area.
FARPROC kernel32Export(const char* name);

}  // namespace shim
