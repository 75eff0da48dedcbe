#pragma once

namespace testctl {

// Modules loaded with LoadLibraryW or LoadLibraryExW and not yet freed.
// "wininet.dll", "winhttp.dll" and the modelled "qwave.dll" can be loaded;
// every other name fails with 126.
unsigned loadedModules();

}  // namespace testctl
