#pragma once

#include <windows.h>

namespace testctl {

// Critical sections initialised and not yet deleted. Calls are counted under
// their names ("LeaveCriticalSection" ...) through callCount.
unsigned liveCriticalSections();

// The spin count that the latest InitializeCriticalSectionAndSpinCount asked for.
DWORD lastCriticalSectionSpinCount();

}  // namespace testctl
