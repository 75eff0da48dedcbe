#pragma once

#include <windows.h>

#include <vector>

namespace testctl {

// COM: each thread has one apartment. CoInitializeEx gives S_OK first, S_FALSE
// for the same model again, RPC_E_CHANGED_MODE for the other; each success
// needs one CoUninitialize. A fault armed for "CoInitializeEx" is returned as
// its HRESULT.
std::vector<DWORD> coInitializeCalls();  // the flags of every call, in order
unsigned coUninitializeCalls();
unsigned comInitCount();  // the calling thread's outstanding initialisations

}  // namespace testctl
