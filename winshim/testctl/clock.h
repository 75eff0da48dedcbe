#pragma once

#include <windows.h>

#include <vector>

namespace testctl {

// The milliseconds of each Sleep call, in order.
const std::vector<DWORD>& sleepCalls();

}  // namespace testctl
