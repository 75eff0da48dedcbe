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

}  // namespace testctl
