// Windows Installer: session properties, records and messages.
#pragma once

#include <msi.h>

#define MSI_NULL_INTEGER 0x80000000

#ifdef __cplusplus
extern "C" {
#endif

UINT WINAPI MsiGetPropertyW(MSIHANDLE install, LPCWSTR name, LPWSTR value, LPDWORD valueSize);
UINT WINAPI MsiSetPropertyW(MSIHANDLE install, LPCWSTR name, LPCWSTR value);
MSIHANDLE WINAPI MsiCreateRecord(UINT fieldCount);
UINT WINAPI MsiRecordSetStringA(MSIHANDLE record, UINT field, LPCSTR value);
UINT WINAPI MsiRecordSetStringW(MSIHANDLE record, UINT field, LPCWSTR value);
UINT WINAPI MsiFormatRecordA(MSIHANDLE install, MSIHANDLE record, LPSTR result, LPDWORD resultSize);
int WINAPI MsiProcessMessage(MSIHANDLE install, INSTALLMESSAGE type, MSIHANDLE record);

#ifdef __cplusplus
}
#endif
