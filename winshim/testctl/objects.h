#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace testctl {

// A private namespace as a module agent creates it: its boundary (name and
// SIDs such as "S-1-5-18"), its alias and the events inside it. OpenEventA
// and OpenEventW give a handle with the access asked for: SetEvent and
// ResetEvent need EVENT_MODIFY_STATE, waits SYNCHRONIZE (else error 5).
struct NamespaceSeed {
  std::string boundaryName;
  std::vector<std::string> sids;
  std::string alias;
  std::vector<std::string> events;  // names inside the namespace, without the alias
};
void seedNamespace(const NamespaceSeed& seed);

// Whether a namespace with this alias is still in the directory (a destroyed
// one is not).
bool namespaceExists(const std::string& alias);

// Every CreatePrivateNamespaceA and OpenPrivateNamespaceA call with the
// boundary it was given (empty name and SIDs for an invalid descriptor).
struct NamespaceRequest {
  std::string call;
  std::string boundaryName;
  std::vector<std::string> sids;  // sorted
  std::string alias;
  std::wstring sddl;  // the descriptor's SDDL text, for a create
};
const std::vector<NamespaceRequest>& namespaceRequests();

// Every ClosePrivateNamespace call ("?" for the alias of an invalid handle).
struct NamespaceClose {
  std::string alias;
  ULONG flags;
};
const std::vector<NamespaceClose>& namespaceCloses();

// "alias\name" of the seeded events that are signalled, by namespace in
// seeding order, then by name.
std::vector<std::string> signalledEvents();

// Descriptors, namespace handles and event handles not yet released.
size_t openBoundaries();
size_t openNamespaces();
size_t openEventHandles();

}  // namespace testctl
