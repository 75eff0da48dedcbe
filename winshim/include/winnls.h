// National-language support: what a code page is made of.
#pragma once

#include <windows.h>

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
