#pragma once

namespace testctl {

// Modules loaded with LoadLibraryW or LoadLibraryExW and not yet freed.
// "wininet.dll", "winhttp.dll" and the modelled "qwave.dll" can be loaded;
// every other name fails with 126.
unsigned loadedModules();
// Of those, the ones loaded with LOAD_LIBRARY_AS_DATAFILE.
unsigned dataFileModules();

}  // namespace testctl
