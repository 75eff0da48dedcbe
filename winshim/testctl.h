// Test control of the simulated machine: reset it, seed it, read it back and
// arm faults. Production code never includes this header.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace testctl {

// Returns the whole machine to its initial state: no sessions, services,
// recorded calls or armed faults; code page 1252 for CP_ACP and CP_THREAD_ACP.
void reset();

// Makes the nth call of `function` from now on fail with `error` (0 allowed).
void armFault(const std::string& function, unsigned nth, DWORD error);

// Runs `action` when the nth call of `function` from now on begins, before the
// call does anything else. An action that throws makes the call throw to its
// caller: a test's stand-in for a step of the caller's own code that throws
// there, or that runs out of memory.
void onCall(const std::string& function, unsigned nth, std::function<void()> action);

// Calls of `function` since the last reset.
unsigned callCount(const std::string& function);

// The code page that CP_ACP and CP_THREAD_ACP stand for (1252, 1250, 932,
// 936 or 65001). The two can also be set apart: CP_ACP is the system's code
// page, in which the installer reads the A forms of its calls and writes its
// log; CP_THREAD_ACP the one of the thread's locale (the user's format
// settings), which may differ.
void setAnsiCodePage(UINT codePage);
void setSystemCodePage(UINT codePage);
void setThreadCodePage(UINT codePage);

}  // namespace testctl

#include "testctl/clock.h"
#include "testctl/com.h"
#include "testctl/debugout.h"
#include "testctl/environment.h"
#include "testctl/files.h"
#include "testctl/heap.h"
#include "testctl/iphelper.h"
#include "testctl/libloader.h"
#include "testctl/localmem.h"
#include "testctl/messages.h"
#include "testctl/ntfiles.h"
#include "testctl/objects.h"
#include "testctl/processes.h"
#include "testctl/qwave.h"
#include "testctl/security.h"
#include "testctl/services.h"
#include "testctl/session.h"
#include "testctl/setupapi.h"
#include "testctl/shell.h"
#include "testctl/synch.h"
#include "testctl/sysinfo.h"
#include "testctl/registry.h"
#include "testctl/accounts.h"
#include "testctl/threads.h"
#include "testctl/waits.h"
#include "testctl/winsock.h"
