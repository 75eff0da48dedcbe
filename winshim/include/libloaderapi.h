// Module loading and export lookup.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define LOAD_LIBRARY_AS_DATAFILE 0x00000002

typedef INT_PTR(WINAPI* FARPROC)(void);

HMODULE WINAPI LoadLibraryW(LPCWSTR fileName);
HMODULE WINAPI LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags);
BOOL WINAPI FreeLibrary(HMODULE module);
HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);

#ifdef __cplusplus
}
#endif
