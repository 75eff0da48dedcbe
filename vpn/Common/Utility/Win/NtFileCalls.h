// The NT file calls of ntdll, as <winternl.h> declares them, with what the
// user-mode <winternl.h> of the mingw-w64 toolchain leaves out of their
// documented declarations.
#pragma once

#include <windows.h>
#include <winternl.h>

#if defined(__MINGW32__)
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine,
                                               PVOID ApcContext, PIO_STATUS_BLOCK IoStatusBlock, PVOID FileInformation,
                                               ULONG Length, FILE_INFORMATION_CLASS FileInformationClass,
                                               BOOLEAN ReturnSingleEntry, PUNICODE_STRING FileName,
                                               BOOLEAN RestartScan);
const FILE_INFORMATION_CLASS FileDispositionInformationEx = static_cast<FILE_INFORMATION_CLASS>(64);
typedef struct _FILE_DISPOSITION_INFORMATION_EX {
  ULONG Flags;
} FILE_DISPOSITION_INFORMATION_EX;
#define FILE_DISPOSITION_DELETE 0x00000001
#define FILE_DISPOSITION_IGNORE_READONLY_ATTRIBUTE 0x00000010
#endif
