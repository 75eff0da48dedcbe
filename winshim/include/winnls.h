// National-language support: what a code page is made of, and the flags of
// the conversions between code pages and wide text.
#pragma once

#include <windows.h>

// WideCharToMultiByte flags (WC_NO_BEST_FIT_CHARS is in windows.h).
#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_COMPOSITECHECK 0x00000200

// MultiByteToWideChar flags (MB_ERR_INVALID_CHARS is in windows.h).
#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004

#define MAX_LEADBYTES 12
#define MAX_DEFAULTCHAR 2

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _cpinfoexW {
  UINT MaxCharSize;
  BYTE DefaultChar[MAX_DEFAULTCHAR];
  BYTE LeadByte[MAX_LEADBYTES];  // pairs of inclusive ranges, ended by two zeros
  WCHAR UnicodeDefaultChar;
  UINT CodePage;
  WCHAR CodePageName[MAX_PATH];
} CPINFOEXW, *LPCPINFOEXW;

BOOL WINAPI GetCPInfoExW(UINT codePage, DWORD flags, LPCPINFOEXW info);

#ifdef __cplusplus
}
#endif
