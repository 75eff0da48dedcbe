// Windows Installer: handle type and message kinds.
#pragma once

#include <windows.h>

// An installer handle is 32 bits on every Windows build.
typedef DWORD MSIHANDLE;

typedef enum tagINSTALLMESSAGE {
  INSTALLMESSAGE_FATALEXIT = 0x00000000L,
  INSTALLMESSAGE_ERROR = 0x01000000L,
  INSTALLMESSAGE_WARNING = 0x02000000L,
  INSTALLMESSAGE_USER = 0x03000000L,
  INSTALLMESSAGE_INFO = 0x04000000L,
} INSTALLMESSAGE;

#ifdef __cplusplus
extern "C" {
#endif

UINT WINAPI MsiCloseHandle(MSIHANDLE handle);

#ifdef __cplusplus
}
#endif
