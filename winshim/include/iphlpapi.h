// IP Helper: the adapter lists and the interface row this project reads.
#pragma once

#include <iptypes.h>
#include <netioapi.h>

#ifdef __cplusplus
extern "C" {
#endif

// ERROR_BUFFER_OVERFLOW with *size set to what the list needs when the
// buffer is too small; ERROR_NO_DATA when no adapter matches.
ULONG WINAPI GetAdaptersAddresses(ULONG family, ULONG flags, PVOID reserved, PIP_ADAPTER_ADDRESSES addresses,
                                  ULONG* size);
// The same protocol; a null buffer with a size of 0 asks for the size.
DWORD WINAPI GetAdaptersInfo(PIP_ADAPTER_INFO adapters, ULONG* size);

#ifdef __cplusplus
}
#endif
