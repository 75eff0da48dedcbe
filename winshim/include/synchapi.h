// Named events and sleeping.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define EVENT_ALL_ACCESS 0x1F0003

HANDLE WINAPI OpenEventA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);
BOOL WINAPI SetEvent(HANDLE event);
void WINAPI Sleep(DWORD milliseconds);

#ifdef __cplusplus
}
#endif
