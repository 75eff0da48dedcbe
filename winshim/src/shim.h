// What the areas of the stand-in share: fault arming and the reset of each area.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace shim {

// Counts a call of `function`; returns the armed error when this call must fail.
std::optional<DWORD> fault(const char* function);

// Calls that Windows does not promise to leave the last error alone overwrite it,
// so code that reads it too late sees a wrong value.
void clobberLastError();

UINT ansiCodePage();

// Narrow (UTF-8) form of a wide text, for recorded calls.
std::string utf8(const std::wstring& text);

// A new kernel handle; CloseHandle retires it and runs `onClose` with it once.
// One table serves every area, as CloseHandle serves every kind of object.
HANDLE newHandle(std::function<void(HANDLE)> onClose);

// Whether `block` is a live LocalAlloc block.
bool isLocalBlock(const void* block);

// "S-1-5-18" for a valid SID, else nothing.
std::optional<std::string> sidText(const void* sid);
// The SDDL text a descriptor of ConvertStringSecurityDescriptorToSecurityDescriptorW came from.
std::optional<std::wstring> descriptorSddl(const void* descriptor);

void resetFaults();
void resetCharset();
void resetDebugOutput();
void resetHandles();
void resetHeap();
void resetLocalMemory();
void resetObjects();
void resetProcesses();
void resetClock();
void resetSession();
void resetServices();
void resetSetupApi();

}  // namespace shim
