// Waits that keep the calling thread's window messages flowing.
#pragma once

#include <windows.h>

#include <cstdint>

// Returns the index of a signalled handle, WAIT_TIMEOUT, or the failure of
// the platform's wait (with its last error). While pumping, each message is
// translated and dispatched and the wait goes on for the time left; WM_QUIT
// is posted back to the thread and ends the wait as a time-out.
DWORD MessagePumpWait(const HANDLE* handles, uint32_t count, uint32_t milliseconds, bool noPump);

// Sleep when plain, else a pumped wait on nothing.
void MessagePumpSleep(uint32_t milliseconds, bool plain);
