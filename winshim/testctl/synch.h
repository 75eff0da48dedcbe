#pragma once

namespace testctl {

// Critical sections initialised and not yet deleted. Calls are counted under
// their names ("LeaveCriticalSection" ...) through callCount.
unsigned liveCriticalSections();

}  // namespace testctl
