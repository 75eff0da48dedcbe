// Shell folders: the paths of the system's known folders.
#pragma once

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_PROGRAM_FILESX86 0x002a

#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// Writes the folder's path (MAX_PATH characters at most, no trailing
// backslash) into `path`; a failure HRESULT otherwise.
HRESULT WINAPI SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);

#ifdef __cplusplus
}
#endif
