#pragma once

#include <string>
#include <vector>

namespace testctl {

// Texts passed to OutputDebugStringA since the last reset, in order.
const std::vector<std::string>& debugOutput();

}  // namespace testctl
