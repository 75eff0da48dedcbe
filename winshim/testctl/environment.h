#pragma once

#include <string>
#include <vector>

namespace testctl {

// The system's variables ("NAME=value" in block order) that
// CreateEnvironmentBlock(&block, NULL, FALSE) gives; after a reset they
// include TMP and TEMP, both C:\Windows\TEMP.
void setSystemEnvironment(const std::vector<std::wstring>& entries);
// The calling process's own variables, which only an inheriting block holds.
void setProcessEnvironment(const std::vector<std::wstring>& entries);

// Blocks made and not yet destroyed.
size_t liveEnvironmentBlocks();

}  // namespace testctl
