#include "shim.h"

#include "testctl.h"

#include <vector>

namespace {
std::vector<std::string> lines;
}

extern "C" void WINAPI OutputDebugStringA(LPCSTR text) { lines.emplace_back(text ? text : ""); }

namespace shim {
void resetDebugOutput() { lines.clear(); }
}  // namespace shim

namespace testctl {
const std::vector<std::string>& debugOutput() { return lines; }
}  // namespace testctl
