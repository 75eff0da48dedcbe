// Time structures shared by several areas.
#pragma once

typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;

typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *LPFILETIME;

// Status of an overlapped operation that has not completed yet (OVERLAPPED.Internal).
#define STATUS_PENDING ((DWORD)0x00000103L)
// Exit code of a thread that is still running.
#define STILL_ACTIVE STATUS_PENDING

typedef struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  union {
    struct {
      DWORD Offset;
      DWORD OffsetHigh;
    };
    void* Pointer;
  };
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

// Defined with the security types; the waits and threads only pass it on.
typedef struct _SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
