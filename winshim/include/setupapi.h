// SetupAPI: running an INF section.
#pragma once

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

void WINAPI InstallHinfSectionW(HWND window, HINSTANCE module, LPCWSTR commandLine, int showCommand);

#ifdef __cplusplus
}
#endif
