#pragma once

#include <windows.h>
#include <msi.h>

#include "ManifestTables.h"
#include "PrivateNamespaceHelper.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

enum class DisruptionKind : int32_t { upgrade = 0, debugFlagUpdate = 1, kextFailover = 2, kextFailoverReversal = 3 };

// The kind's text; empty for a value outside the table.
std::string disruptionKindText(DisruptionKind kind);
// The module object name followed by the kind's event of the phase, naming the
// event inside the module's private namespace; empty for a kind without events.
std::string disruptionEventName(DisruptionKind kind, bool start, int32_t module);

// How many modules the consumers are mapped to, over all of them.
size_t countMappedModules(const std::map<int32_t, std::set<int32_t>>& table);

// Tells the agent of every module of every installed consumer that a
// disruption starts or has ended, by setting an event in the module's private
// namespace. A missing agent executable, or a running agent that could not be
// signalled, is a failure; an agent that is not running is not.
class CPlannedDisruptionNotifier {
 public:
  CPlannedDisruptionNotifier(DisruptionKind kind, MSIHANDLE installHandle) : kind(kind), installHandle(installHandle) {}
  CPlannedDisruptionNotifier(const CPlannedDisruptionNotifier&) = delete;
  CPlannedDisruptionNotifier& operator=(const CPlannedDisruptionNotifier&) = delete;

  // True when no failure counted. `modules` maps each consumer to its modules;
  // the library's fixed table unless a test passes another.
  bool notifyModules(bool start, const std::map<int32_t, std::set<int32_t>>& modules = consumerModules);

 private:
  bool notify(bool start, int32_t module);
  bool populateConsumerStateCache();
  bool isAgentExecutablePresent(int32_t module);

  DisruptionKind kind;
  std::unique_ptr<CPrivateNamespaceHelper> namespaceSlot;
  MSIHANDLE installHandle;
  std::map<int32_t, bool> consumerStateCache;
};

// Fills programFilesFolder once; a failed query is logged and leaves it empty.
bool getProgramFilesFolder(MSIHANDLE installHandle);
std::wstring makeAgentPath(const std::wstring& relativePath);
// The module whose agent runs from `imagePath`, compared ordinally without case.
std::optional<int32_t> findAgentByImagePath(const wchar_t* imagePath);
