// Security descriptors from their string form.
#pragma once

#include <windows.h>

#define SDDL_REVISION_1 1

#ifdef __cplusplus
extern "C" {
#endif

// The descriptor is allocated with LocalAlloc; the caller frees it with LocalFree.
BOOL WINAPI ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR stringSecurityDescriptor,
                                                                 DWORD stringSDRevision,
                                                                 PSECURITY_DESCRIPTOR* securityDescriptor,
                                                                 PULONG securityDescriptorSize);

#ifdef __cplusplus
}
#endif
