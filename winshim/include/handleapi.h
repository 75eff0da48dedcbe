// Kernel handles of every kind.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

BOOL WINAPI CloseHandle(HANDLE object);

#ifdef __cplusplus
}
#endif
