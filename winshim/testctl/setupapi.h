#pragma once

#include <string>
#include <vector>

namespace testctl {

// Command lines passed to InstallHinfSectionW, in order.
const std::vector<std::wstring>& infCommands();

}  // namespace testctl
