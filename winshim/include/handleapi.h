// Handles of kernel objects.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

BOOL WINAPI CloseHandle(HANDLE object);

#ifdef __cplusplus
}
#endif
