#include "PrivateNamespaceHelper.h"

#include "LogMessage.h"

#include <windows.h>
#include <sddl.h>

#include <exception>

namespace {

// Protected DACL with one entry: generic all for LocalSystem, inherited by
// objects and containers.
const wchar_t kLocalSystemSddl[] = L"D:P(A;OICI;GA;;;SY)";

void logFailedCall(MSIHANDLE installHandle, const char* operation, const char* call, DWORD error) {
  logMessage(installHandle, "[%s] %s returned %i", operation, call, static_cast<int>(error));
}

}  // namespace

CPrivateNamespaceHelper::CPrivateNamespaceHelper(int openExisting, int id, MSIHANDLE installHandle, bool& ok) noexcept
    : id(id), installHandle(installHandle), openExisting(openExisting) {
  ok = false;
  try {
    if (openExisting == 0) {
      ok = createPrivateNamespace();
      if (!ok) logMessage(installHandle, "CPrivateNamespaceHelper::createPrivateNamespace failed");
    } else {
      ok = openPrivateNamespace();
    }
  } catch (const std::exception&) {
    // Only the name's allocation can throw; what was acquired is released by the destructor.
    ok = false;
  }
}

CPrivateNamespaceHelper::~CPrivateNamespaceHelper() {
  if (openExisting != 0) {
    closePrivateNamespace();
  } else {
    destroyPrivateNamespace();
  }
}

std::string CPrivateNamespaceHelper::makeModuleObjectName(int id) {
  return "com.brenvok.halvesse.ludric." + std::to_string(id);
}

bool CPrivateNamespaceHelper::openPrivateNamespace() {
  if (!createPrivateNamespaceBoundary()) {
    logMessage(installHandle, "createPrivateNamespaceBoundary failed");
  } else {
    namespaceHandle = OpenPrivateNamespaceA(boundary.get(), makeModuleObjectName(id).c_str());
    if (namespaceHandle) return true;
    logFailedCall(installHandle, "CPrivateNamespaceHelper::openPrivateNamespace", "::OpenPrivateNamespaceA",
                  GetLastError());
  }
  // A boundary built above stays held until the destructor deletes it.
  logMessage(installHandle, "CPrivateNamespaceHelper::openPrivateNamespace failed");
  return false;
}

bool CPrivateNamespaceHelper::createPrivateNamespaceBoundary() {
  static const char kOperation[] = "CPrivateNamespaceHelper::createPrivateNamespaceBoundary";
  boundary.reset(CreateBoundaryDescriptorA(makeModuleObjectName(id).c_str(), 0));
  if (!boundary) {
    logFailedCall(installHandle, kOperation, "::CreateBoundaryDescriptorA", GetLastError());
    return false;
  }
  BYTE sid[SECURITY_MAX_SID_SIZE] = {};
  DWORD sidSize = sizeof(sid);
  const char* failedCall = nullptr;
  if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, sid, &sidSize)) {
    failedCall = "::CreateWellKnownSid";
  } else if (!AddSIDToBoundaryDescriptor(boundary.address(), sid)) {
    failedCall = "::AddSIDToBoundaryDescriptor";
  }
  if (failedCall) {
    logFailedCall(installHandle, kOperation, failedCall, GetLastError());
    boundary.reset();
    return false;
  }
  return true;
}

bool CPrivateNamespaceHelper::createPrivateNamespace() {
  if (!createPrivateNamespaceBoundary()) {
    logMessage(installHandle, "createPrivateNamespaceBoundary failed");
    return false;
  }
  {
    LocalMemory descriptor = BuildLocalSystemSecurityDesc();
    if (descriptor) {
      SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
      namespaceHandle = CreatePrivateNamespaceA(&attributes, boundary.get(), makeModuleObjectName(id).c_str());
      if (namespaceHandle) return true;
      logFailedCall(installHandle, "CPrivateNamespaceHelper::createPrivateNamespace", "::CreatePrivateNamespaceA",
                    GetLastError());
    }
  }
  // The descriptor is freed above; nothing of the attempt outlives the constructor.
  destroyPrivateNamespace();
  return false;
}

LocalMemory CPrivateNamespaceHelper::BuildLocalSystemSecurityDesc() {
  PSECURITY_DESCRIPTOR raw = nullptr;
  BOOL converted = ConvertStringSecurityDescriptorToSecurityDescriptorW(kLocalSystemSddl, SDDL_REVISION_1, &raw, nullptr);
  LocalMemory descriptor(raw);
  if (!converted) {
    logFailedCall(installHandle, "CPrivateNamespaceHelper::BuildLocalSystemSecurityDesc",
                  "::ConvertStringSecurityDescriptorToSecurityDescriptor", GetLastError());
    logMessage(installHandle, "CPrivateNamespaceHelper::BuildLocalSystemSecurityDesc failed");
    descriptor.reset();
  } else if (!descriptor) {
    logMessage(installHandle, "CPrivateNamespaceHelper::BuildLocalSystemSecurityDesc failed");
  }
  return descriptor;
}

void CPrivateNamespaceHelper::destroyPrivateNamespace() {
  release(PRIVATE_NAMESPACE_FLAG_DESTROY, "CPrivateNamespaceHelper::destroyPrivateNamespace");
}

void CPrivateNamespaceHelper::closePrivateNamespace() { release(0, "CPrivateNamespaceHelper::closePrivateNamespace"); }

void CPrivateNamespaceHelper::release(ULONG flags, const char* operation) {
  if (namespaceHandle && !ClosePrivateNamespace(namespaceHandle, flags)) {
    logFailedCall(installHandle, operation, "::ClosePrivateNamespace", GetLastError());
  }
  namespaceHandle = nullptr;
  // A failed close does not keep the boundary descriptor alive.
  boundary.reset();
}
