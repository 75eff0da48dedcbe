// Linux stand-in for the parts of <windows.h> that this project calls.
// Types and constants follow the documented Win32 definitions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>

#define WINAPI
#define __stdcall
#define CALLBACK

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef unsigned int UINT;
typedef char CHAR;
typedef wchar_t WCHAR;
typedef void* HANDLE;
typedef void* HWND;
typedef void* HINSTANCE;
typedef void* HMODULE;
typedef void* HLOCAL;
typedef unsigned short USHORT;
typedef uint64_t ULONGLONG;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef size_t SIZE_T;
typedef intptr_t LONG_PTR;
typedef LONG HRESULT;
typedef void* LPCVOID;
typedef unsigned char BOOLEAN;
typedef DWORD* PDWORD;
typedef ULONG* PULONG;
typedef void* LPVOID;
typedef BOOL* LPBOOL;
typedef DWORD* LPDWORD;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef wchar_t* LPWSTR;
typedef const wchar_t* LPCWSTR;
typedef wchar_t* PWSTR;
typedef const wchar_t* PCWSTR;
typedef void VOID;
typedef void* PVOID;
typedef BOOL* PBOOL;
typedef DWORD* PDWORD;
typedef HANDLE* PHANDLE;
typedef size_t SIZE_T;
typedef void* HGLOBAL;
typedef int INT;
typedef int* LPINT;
typedef uint32_t UINT32;
typedef const char* PCSTR;

#define MAKEWORD(low, high) ((WORD)(((BYTE)(low)) | (((WORD)((BYTE)(high))) << 8)))
#define LOBYTE(w) ((BYTE)((w) & 0xff))
#define HIBYTE(w) ((BYTE)(((w) >> 8) & 0xff))

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#include <winerror.h>

#define CP_ACP 0
#define CP_THREAD_ACP 3
#define CP_UTF8 65001
#define WC_NO_BEST_FIT_CHARS 0x00000400
#define MB_ERR_INVALID_CHARS 0x00000008

#include <minwinbase.h>
#include <heapapi.h>
#include <securitybaseapi.h>
#include <handleapi.h>
#include <winbase.h>
#include <namespaceapi.h>
#include <winreg.h>
#include <synchapi.h>
#include <processthreadsapi.h>
#include <winuser.h>
#include <libloaderapi.h>
#include <sysinfoapi.h>
#include <winsvc.h>
#include <fileapi.h>
#include <interlockedapi.h>
#include <ioapiset.h>
#include <stringapiset.h>
#include <winnls.h>
