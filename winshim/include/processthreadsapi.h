// The current process and its token.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define PROCESS_QUERY_INFORMATION 0x0400

DWORD WINAPI GetCurrentProcessId(void);
HANDLE WINAPI OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
BOOL WINAPI OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token);

#ifdef __cplusplus
}
#endif
