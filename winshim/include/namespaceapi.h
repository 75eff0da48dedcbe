// Boundary descriptors and private object namespaces.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define PRIVATE_NAMESPACE_FLAG_DESTROY 0x00000001
#define CREATE_BOUNDARY_DESCRIPTOR_ADD_APPCONTAINER_SID 0x1

HANDLE WINAPI CreateBoundaryDescriptorA(LPCSTR name, ULONG flags);
BOOL WINAPI AddSIDToBoundaryDescriptor(HANDLE* boundaryDescriptor, PSID requiredSid);
void WINAPI DeleteBoundaryDescriptor(HANDLE boundaryDescriptor);
HANDLE WINAPI CreatePrivateNamespaceA(LPSECURITY_ATTRIBUTES privateNamespaceAttributes, LPVOID boundaryDescriptor,
                                      LPCSTR aliasPrefix);
HANDLE WINAPI OpenPrivateNamespaceA(LPVOID boundaryDescriptor, LPCSTR aliasPrefix);
BOOLEAN WINAPI ClosePrivateNamespace(HANDLE handle, ULONG flags);

#ifdef __cplusplus
}
#endif
