// Cancelling the overlapped I/O of a handle (the Winsock area's sockets).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

BOOL WINAPI CancelIo(HANDLE file);
// One operation of the handle (or all of them, with no OVERLAPPED).
BOOL WINAPI CancelIoEx(HANDLE file, LPOVERLAPPED overlapped);

#ifdef __cplusplus
}
#endif
