// Process status: the ids of the running processes.
#pragma once

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

BOOL WINAPI K32EnumProcesses(DWORD* processIds, DWORD bytes, DWORD* bytesReturned);

#ifdef __cplusplus
}
#endif
