// Cancelling the overlapped I/O of a handle (the Winsock area's sockets).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

BOOL WINAPI CancelIo(HANDLE file);

#ifdef __cplusplus
}
#endif
