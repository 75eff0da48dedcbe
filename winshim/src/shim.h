// What the areas of the stand-in share: fault arming and the reset of each area.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace shim {

// The rights every securable object takes besides its own: the standard
// ones, and the generic ones that its kind maps to its own.
constexpr DWORD kStandardRights = DELETE | READ_CONTROL | WRITE_DAC | WRITE_OWNER;
constexpr DWORD kGenericRights = GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL;

// Counts a call of `function`; returns the armed error when this call must fail.
std::optional<DWORD> fault(const char* function);

// Calls that Windows does not promise to leave the last error alone overwrite it,
// so code that reads it too late sees a wrong value.
void clobberLastError();

// A flag, option or argument value that the stand-in does not model ends the
// test at once, naming the call and the value: a silent success would let a
// wrong flag pass every test. What Windows refuses with an error is modelled
// as that error instead, never sent here.
[[noreturn]] void unmodelled(const char* call, const char* what, unsigned long long value);
// unmodelled() unless every bit of `value` is one of `modelled`.
void requireOnly(const char* call, const char* what, unsigned long long value, unsigned long long modelled);
// unmodelled() unless a reserved argument is zero (or null).
void requireReserved(const char* call, const char* what, unsigned long long value);

// A call that fills a caller's buffer may use every byte of the length it
// is given (entries, padding, scratch), so the stand-in writes them all: a
// length larger than the buffer is an overrun even when the data is small.
void claimOutput(void* buffer, size_t bytes);

// Narrow (UTF-8) form of a wide text, for recorded calls.
std::string utf8(const std::wstring& text);
// Conversions with the ANSI code page as the system makes them for its own
// work ("?" for what it cannot write): no fault, no call count.
std::wstring fromAnsi(const std::string& text);
std::string toAnsi(const std::wstring& text);

// A new kernel handle; CloseHandle retires it and runs `onClose` with it once.
// One table serves every area, as CloseHandle serves every kind of object.
HANDLE newHandle(std::function<void(HANDLE)> onClose);

// A LocalAlloc block allocated inside the stand-in on behalf of `owner` (a
// call such as "FormatMessageW"), for its caller to LocalFree.
void* localAlloc(size_t bytes, const char* owner);
// Whether `block` is a live LocalAlloc block, and how many of `owner`'s are live.
bool isLocalBlock(const void* block);
size_t liveLocalBlocksOf(const char* owner);

// "S-1-5-18" for a valid SID, else nothing.
std::optional<std::string> sidToText(const void* sid);
// The access an open handle of the process table was opened with; nothing for any other handle.
std::optional<DWORD> processHandleAccess(HANDLE handle);
// The SDDL text a descriptor of ConvertStringSecurityDescriptorToSecurityDescriptorW came from.
std::optional<std::wstring> descriptorSddl(const void* descriptor);

// The frozen clock lets waits move time instead of blocking.
bool clockFrozen();
void passTime(int64_t milliseconds);

void resetFaults();
void resetCharset();
void resetClock();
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
void resetSynch();
void resetLibLoader();
void resetMessages();
void resetSysInfo();
void resetFiles();
void resetSecurity();
void resetEnvironment();

// The sandbox path of a Windows path on C: or D:, or nothing.
std::optional<std::string> sandboxPathOf(const std::wstring& windowsPath);
// The security area's part of LocalFree: true when the block was one of its
// access lists and is now released.
bool freeSecurityBlock(HLOCAL block);
// A deleted path takes its security with it.
void forgetSecurity(const std::string& sandboxPath);
void resetRegistry();
void resetAccounts();
void resetWaits();
void resetThreads();
void resetCom();
void resetWinsock();
void resetQwave();
void resetIpHelper();
void resetShell();

// Lower-case file name of a module handle of the library-loader area; empty
// for a handle it did not give out.
std::wstring moduleName(HMODULE module);
// The machine of the system-information area: a 64-bit system, and a 32-bit
// process on it (whose registry view is the 32-bit one).
bool is64BitSystem();
bool isWow64Process();
// The kernel32 exports of the system-information area.
FARPROC kernel32Export(const char* name);
// The exports of the modelled qwave.dll, and the record of its FreeLibrary.
FARPROC qwaveExport(const char* name);
void recordQwaveFree(HMODULE module);
// A socket of the Winsock area that is still open.
bool isSocket(uintptr_t socket);
// Such a socket whose connect has completed.
bool isConnectedSocket(uintptr_t socket);

}  // namespace shim
