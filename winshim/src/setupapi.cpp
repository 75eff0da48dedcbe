#include "shim.h"

#include "testctl.h"

#include <setupapi.h>

#include <vector>

namespace {
std::vector<std::wstring> commands;
}

// No window is there to parent what the section would show.
extern "C" void WINAPI InstallHinfSectionW(HWND window, HINSTANCE module, LPCWSTR commandLine, int showCommand) {
  shim::fault("InstallHinfSectionW");
  if (window) shim::unmodelled("InstallHinfSectionW", "Window", reinterpret_cast<uintptr_t>(window));
  shim::requireReserved("InstallHinfSectionW", "ModuleHandle", reinterpret_cast<uintptr_t>(module));
  shim::requireReserved("InstallHinfSectionW", "ShowCommand", static_cast<unsigned>(showCommand));
  commands.emplace_back(commandLine ? commandLine : L"");
}

namespace shim {
void resetSetupApi() { commands.clear(); }
}  // namespace shim

namespace testctl {
const std::vector<std::wstring>& infCommands() { return commands; }
}  // namespace testctl
