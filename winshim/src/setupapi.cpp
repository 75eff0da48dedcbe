#include "shim.h"

#include "testctl.h"

#include <setupapi.h>

#include <vector>

namespace {
std::vector<std::wstring> commands;
}

extern "C" void WINAPI InstallHinfSectionW(HWND, HINSTANCE, LPCWSTR commandLine, int) {
  shim::fault("InstallHinfSectionW");
  commands.emplace_back(commandLine ? commandLine : L"");
}

namespace shim {
void resetSetupApi() { commands.clear(); }
}  // namespace shim

namespace testctl {
const std::vector<std::wstring>& infCommands() { return commands; }
}  // namespace testctl
