#pragma once

#include <windows.h>

#include <vector>

namespace testctl {

// Threads run on host threads; their handles are signalled when the start
// routine returns. TerminateThread cannot stop a host thread: it records the
// handle here, sets the exit code and signals the handle; the thread itself
// goes on until its routine returns (tests end such routines on a latch).
// Faults: CreateThread, GetExitCodeThread, TerminateThread.
std::vector<HANDLE> terminatedThreads();

// Blocks until the start routine of the thread with this id has returned,
// and gives the exit code its handle then reads (the one TerminateThread set,
// if it came first). Works after every handle to the thread is closed.
DWORD waitForThreadEnd(DWORD threadId);

}  // namespace testctl
