#pragma once

namespace testctl {

// Modules loaded with LoadLibraryExW and not yet freed. "wininet.dll" and
// "winhttp.dll" can be loaded; every other name fails with 126.
unsigned loadedModules();

}  // namespace testctl
