#pragma once

#include <windows.h>
#include <msi.h>

#include "BoundaryDescriptor.h"
#include "LocalMemory.h"

#include <string>

// Access to one module agent's private namespace for the length of one
// notification: the boundary descriptor that names it (the module object name
// and the LocalSystem SID) and the namespace opened, or created, through it.
// Deleting the object releases both.
class CPrivateNamespaceHelper {
 public:
  // Opens the namespace when `openExisting` is non-zero, else creates it; `ok`
  // tells whether that worked. Never throws; the object must be deleted either way.
  CPrivateNamespaceHelper(int openExisting, int id, MSIHANDLE installHandle, bool& ok) noexcept;
  ~CPrivateNamespaceHelper();
  CPrivateNamespaceHelper(const CPrivateNamespaceHelper&) = delete;
  CPrivateNamespaceHelper& operator=(const CPrivateNamespaceHelper&) = delete;

  // "com.brenvok.halvesse.ludric." and the module id in decimal: the boundary
  // name, the namespace alias and the prefix of the module's event names.
  static std::string makeModuleObjectName(int id);

 private:
  bool openPrivateNamespace();
  bool createPrivateNamespaceBoundary();
  bool createPrivateNamespace();
  LocalMemory BuildLocalSystemSecurityDesc();
  void destroyPrivateNamespace();
  void closePrivateNamespace();
  // Closes the namespace with `flags` and deletes the boundary descriptor.
  void release(ULONG flags, const char* operation);

  int id;
  MSIHANDLE installHandle;
  HANDLE namespaceHandle = nullptr;
  BoundaryDescriptor boundary;
  int openExisting;
};
