// The object manager: boundary descriptors, private namespaces (seeded by
// tests as an agent creates them, or created here) and the named events
// inside them or in the session's directory, which are events of the waits
// area once opened. A handle opened here has the access asked for.
#include "shim.h"
#include "waits.h"

#include "testctl.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

struct Boundary {
  std::string name;
  std::set<std::string> sids;
};

struct Namespace {
  Boundary boundary;
  std::string alias;
  std::map<std::string, std::shared_ptr<shim::Waitable>> events;  // names compare case-sensitively
};

struct Objects {
  // Boundary descriptors are heap blocks on Windows, not kernel handles.
  uintptr_t nextBoundary = 0x20000;
  uintptr_t nextNamespace = 0x30000;
  std::map<HANDLE, Boundary> boundaries;
  std::vector<std::shared_ptr<Namespace>> directory;
  std::vector<std::shared_ptr<Namespace>> seeded;  // for reading back their events
  std::map<HANDLE, std::shared_ptr<Namespace>> namespaces;
  // Named events of the session; one lives as long as a handle to it.
  std::map<std::string, std::weak_ptr<shim::Waitable>> sessionEvents;
  std::vector<HANDLE> eventHandles;  // handed out by OpenEventA; never reused, so closed ones stay closed
  std::vector<testctl::NamespaceRequest> requests;
  std::vector<testctl::NamespaceClose> closes;
};

Objects objects;

template <typename T>
T failWith(DWORD error, T result) {
  SetLastError(error);
  return result;
}

HANDLE nextHandle(uintptr_t& counter) {
  HANDLE h = reinterpret_cast<HANDLE>(counter);
  counter += 8;
  return h;
}

std::shared_ptr<Namespace> findInDirectory(const Boundary& boundary, const std::string& alias) {
  for (const auto& space : objects.directory) {
    if (space->boundary.name == boundary.name && space->boundary.sids == boundary.sids && space->alias == alias) {
      return space;
    }
  }
  return nullptr;
}

void record(const char* call, const Boundary* boundary, const std::string& alias, const std::wstring& sddl = {}) {
  testctl::NamespaceRequest request{call, "", {}, alias, sddl};
  if (boundary) {
    request.boundaryName = boundary->name;
    request.sids.assign(boundary->sids.begin(), boundary->sids.end());
  }
  objects.requests.push_back(request);
}

// Generic rights stand for the event rights they map to.
DWORD eventAccess(DWORD desired) {
  DWORD access = desired & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
  if (desired & GENERIC_READ) access |= 0x00020001;     // READ_CONTROL | EVENT_QUERY_STATE
  if (desired & GENERIC_WRITE) access |= 0x00020000 | EVENT_MODIFY_STATE;
  if (desired & GENERIC_EXECUTE) access |= 0x00020000 | SYNCHRONIZE;
  if (desired & GENERIC_ALL) access |= EVENT_ALL_ACCESS;
  return access;
}

// The event behind a name, found as OpenEventA and OpenEventW find it, or
// null with the last error set. Called under waitableLock.
std::shared_ptr<shim::Waitable> findEvent(const std::string& path) {
  size_t slash = path.find('\\');
  if (slash == std::string::npos) {
    auto named = objects.sessionEvents.find(path);
    std::shared_ptr<shim::Waitable> event = named == objects.sessionEvents.end() ? nullptr : named->second.lock();
    if (!event) SetLastError(ERROR_FILE_NOT_FOUND);
    return event;
  }
  // An alias prefix resolves only through a namespace this process holds open.
  std::string alias = path.substr(0, slash);
  std::shared_ptr<Namespace> space;
  for (const auto& [h, open] : objects.namespaces) {
    if (open->alias == alias) space = open;
  }
  if (!space) return failWith<std::shared_ptr<shim::Waitable>>(ERROR_PATH_NOT_FOUND, nullptr);
  auto event = space->events.find(path.substr(slash + 1));
  if (event == space->events.end()) return failWith<std::shared_ptr<shim::Waitable>>(ERROR_FILE_NOT_FOUND, nullptr);
  return event->second;
}

HANDLE openEvent(const char* call, DWORD access, const std::optional<std::string>& name) {
  if (auto error = shim::fault(call)) return failWith<HANDLE>(*error, nullptr);
  shim::requireOnly(call, "dwDesiredAccess", access,
                    EVENT_ALL_ACCESS | GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
  if (!name) return failWith<HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
  std::lock_guard<std::mutex> hold(shim::waitableLock());
  std::shared_ptr<shim::Waitable> event = findEvent(*name);
  if (!event) return nullptr;
  HANDLE h = shim::addObject(event, eventAccess(access));
  objects.eventHandles.push_back(h);
  return h;
}

HANDLE openHandleTo(const std::shared_ptr<Namespace>& space) {
  HANDLE h = nextHandle(objects.nextNamespace);
  objects.namespaces[h] = space;
  return h;
}

}  // namespace

extern "C" HANDLE WINAPI CreateBoundaryDescriptorA(LPCSTR name, ULONG flags) {
  if (auto error = shim::fault("CreateBoundaryDescriptorA")) return failWith<HANDLE>(*error, nullptr);
  if (!name) return failWith<HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
  // CREATE_BOUNDARY_DESCRIPTOR_ADD_APPCONTAINER_SID asks for an app container,
  // which nothing here runs in.
  shim::requireOnly("CreateBoundaryDescriptorA", "Flags", flags, 0);
  HANDLE h = nextHandle(objects.nextBoundary);
  objects.boundaries[h] = Boundary{name, {}};
  return h;
}

extern "C" BOOL WINAPI AddSIDToBoundaryDescriptor(HANDLE* boundaryDescriptor, PSID requiredSid) {
  if (auto error = shim::fault("AddSIDToBoundaryDescriptor")) return failWith<BOOL>(*error, FALSE);
  if (!boundaryDescriptor) return failWith<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  auto it = objects.boundaries.find(*boundaryDescriptor);
  if (it == objects.boundaries.end()) return failWith<BOOL>(ERROR_INVALID_HANDLE, FALSE);
  std::optional<std::string> sid = shim::sidToText(requiredSid);
  if (!sid) return failWith<BOOL>(ERROR_INVALID_SID, FALSE);
  // The descriptor grows into a new block: the old handle is no longer valid.
  Boundary grown = it->second;
  grown.sids.insert(*sid);
  objects.boundaries.erase(it);
  HANDLE h = nextHandle(objects.nextBoundary);
  objects.boundaries[h] = grown;
  *boundaryDescriptor = h;
  return TRUE;
}

extern "C" void WINAPI DeleteBoundaryDescriptor(HANDLE boundaryDescriptor) {
  shim::fault("DeleteBoundaryDescriptor");
  objects.boundaries.erase(boundaryDescriptor);
  shim::clobberLastError();
}

extern "C" HANDLE WINAPI CreatePrivateNamespaceA(LPSECURITY_ATTRIBUTES attributes, LPVOID boundaryDescriptor,
                                                 LPCSTR aliasPrefix) {
  auto it = objects.boundaries.find(boundaryDescriptor);
  const Boundary* boundary = it == objects.boundaries.end() ? nullptr : &it->second;
  std::optional<std::wstring> sddl;
  if (attributes && attributes->lpSecurityDescriptor) sddl = shim::descriptorSddl(attributes->lpSecurityDescriptor);
  record("CreatePrivateNamespaceA", boundary, aliasPrefix ? aliasPrefix : "", sddl.value_or(L""));
  if (auto error = shim::fault("CreatePrivateNamespaceA")) return failWith<HANDLE>(*error, nullptr);
  if (!boundary) return failWith<HANDLE>(ERROR_INVALID_HANDLE, nullptr);
  if (!aliasPrefix || !*aliasPrefix) return failWith<HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
  if (attributes && attributes->lpSecurityDescriptor && !sddl) {
    return failWith<HANDLE>(ERROR_INVALID_SECURITY_DESCR, nullptr);
  }
  if (findInDirectory(*boundary, aliasPrefix)) return failWith<HANDLE>(ERROR_ALREADY_EXISTS, nullptr);
  auto space = std::make_shared<Namespace>(Namespace{*boundary, aliasPrefix, {}});
  objects.directory.push_back(space);
  return openHandleTo(space);
}

extern "C" HANDLE WINAPI OpenPrivateNamespaceA(LPVOID boundaryDescriptor, LPCSTR aliasPrefix) {
  auto it = objects.boundaries.find(boundaryDescriptor);
  const Boundary* boundary = it == objects.boundaries.end() ? nullptr : &it->second;
  record("OpenPrivateNamespaceA", boundary, aliasPrefix ? aliasPrefix : "");
  if (auto error = shim::fault("OpenPrivateNamespaceA")) return failWith<HANDLE>(*error, nullptr);
  if (!boundary) return failWith<HANDLE>(ERROR_INVALID_HANDLE, nullptr);
  if (!aliasPrefix) return failWith<HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
  std::shared_ptr<Namespace> space = findInDirectory(*boundary, aliasPrefix);
  if (!space) return failWith<HANDLE>(ERROR_FILE_NOT_FOUND, nullptr);
  return openHandleTo(space);
}

extern "C" BOOLEAN WINAPI ClosePrivateNamespace(HANDLE handle, ULONG flags) {
  auto it = objects.namespaces.find(handle);
  objects.closes.push_back({it == objects.namespaces.end() ? std::string("?") : it->second->alias, flags});
  if (auto error = shim::fault("ClosePrivateNamespace")) return failWith<BOOLEAN>(*error, FALSE);
  shim::requireOnly("ClosePrivateNamespace", "Flags", flags, PRIVATE_NAMESPACE_FLAG_DESTROY);
  if (it == objects.namespaces.end()) return failWith<BOOLEAN>(ERROR_INVALID_HANDLE, FALSE);
  if (flags & PRIVATE_NAMESPACE_FLAG_DESTROY) {
    // Destroying takes the namespace out of the directory; objects already
    // opened inside it live on until their handles are closed.
    auto& dir = objects.directory;
    dir.erase(std::remove(dir.begin(), dir.end(), it->second), dir.end());
  }
  objects.namespaces.erase(it);
  shim::clobberLastError();
  return TRUE;
}

extern "C" HANDLE WINAPI OpenEventA(DWORD desiredAccess, BOOL, LPCSTR name) {
  return openEvent("OpenEventA", desiredAccess, name ? std::optional<std::string>(name) : std::nullopt);
}

extern "C" HANDLE WINAPI OpenEventW(DWORD desiredAccess, BOOL, LPCWSTR name) {
  return openEvent("OpenEventW", desiredAccess, name ? std::optional<std::string>(shim::utf8(name)) : std::nullopt);
}

namespace shim {

std::shared_ptr<Waitable> namedEvent(const std::wstring& name, bool manualReset, bool initialState, bool& existed) {
  std::weak_ptr<Waitable>& slot = objects.sessionEvents[utf8(name)];
  std::shared_ptr<Waitable> event = slot.lock();
  existed = event != nullptr;
  if (!event) {
    event = std::make_shared<Waitable>();
    event->manualReset = manualReset;
    event->signalled = initialState;
    slot = event;
  }
  return event;
}

void resetObjects() { objects = Objects(); }

}  // namespace shim

namespace testctl {

void seedNamespace(const NamespaceSeed& seed) {
  auto space = std::make_shared<Namespace>();
  space->boundary.name = seed.boundaryName;
  space->boundary.sids.insert(seed.sids.begin(), seed.sids.end());
  space->alias = seed.alias;
  for (const auto& name : seed.events) {
    space->events[name] = std::make_shared<shim::Waitable>();
  }
  objects.directory.push_back(space);
  objects.seeded.push_back(space);
}

bool namespaceExists(const std::string& alias) {
  for (const auto& space : objects.directory) {
    if (space->alias == alias) return true;
  }
  return false;
}

const std::vector<NamespaceRequest>& namespaceRequests() { return objects.requests; }
const std::vector<NamespaceClose>& namespaceCloses() { return objects.closes; }
std::vector<std::string> signalledEvents() {
  std::lock_guard<std::mutex> hold(shim::waitableLock());
  std::vector<std::string> names;
  for (const auto& space : objects.seeded) {
    for (const auto& [name, event] : space->events) {
      if (event->signalled) names.push_back(space->alias + "\\" + name);
    }
  }
  return names;
}

size_t openBoundaries() { return objects.boundaries.size(); }
size_t openNamespaces() { return objects.namespaces.size(); }
size_t openEventHandles() {
  std::lock_guard<std::mutex> hold(shim::waitableLock());
  return std::count_if(objects.eventHandles.begin(), objects.eventHandles.end(),
                       [](HANDLE h) { return shim::objectOf(h) != nullptr; });
}

}  // namespace testctl
