// The modelled qwave.dll: QoS handles, flows of sockets and their DSCP value.
// Reached only through GetProcAddress on the module that LoadLibraryW gives.
#include "shim.h"

#include <winsock2.h>
#include <qos2.h>

#include "testctl.h"

#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace {

// Models the QoS calls over one shared table of handles and flows. Callers get the functions by
// name from qwaveExport; each logs its call through record, asks shim::fault whether to fail, and
// then checks and changes the table under guard. A flow belongs to the handle that created it and
// goes when that handle closes or its last socket is removed. The testctl functions read the log
// and the counts, and resetQwave starts everything afresh.
struct Flow {
  HANDLE owner;
  std::set<SOCKET> sockets;
  DWORD dscp = 0;
};

struct Qwave {
  std::set<HANDLE> handles;
  std::map<QOS_FLOWID, Flow> flows;
  // Counts up by 4 (0x7000, 0x7004, ...) and is not wound back on close, so a closed handle stays
  // invalid until a reset.
  uintptr_t nextHandle = 0x7000;
  // Starts at 1 because an id of 0 passed to QosAddSocketToFlow asks for a new flow.
  QOS_FLOWID nextFlow = 1;
  std::vector<testctl::QosCall> calls;
};

// Held for every access to qwave. It is not recursive, so record, which takes it too, must run
// before the caller locks it.
std::mutex guard;
Qwave qwave;

BOOL failWith(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Called ahead of the fault and argument checks, so the log also holds calls that then fail.
void record(const testctl::QosCall& call) {
  std::lock_guard<std::mutex> hold(guard);
  qwave.calls.push_back(call);
}

BOOL WINAPI QosCreateHandle(PQOS_VERSION version, PHANDLE qosHandle) {
  record({"QOSCreateHandle"});
  if (auto error = shim::fault("QOSCreateHandle")) return failWith(*error);
  if (!version || !qosHandle || version->MajorVersion != 1 || version->MinorVersion != 0)
    return failWith(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> hold(guard);
  HANDLE handle = reinterpret_cast<HANDLE>(qwave.nextHandle);
  qwave.nextHandle += 4;
  qwave.handles.insert(handle);
  *qosHandle = handle;
  return TRUE;
}

BOOL WINAPI QosCloseHandle(HANDLE qosHandle) {
  record({"QOSCloseHandle", qosHandle});
  if (auto error = shim::fault("QOSCloseHandle")) return failWith(*error);
  std::lock_guard<std::mutex> hold(guard);
  // erase gives the number removed, so closing the same handle twice fails the second time.
  if (!qwave.handles.erase(qosHandle)) return failWith(ERROR_INVALID_HANDLE);
  // Closing the handle ends its flows.
  for (auto it = qwave.flows.begin(); it != qwave.flows.end();)
    it = it->second.owner == qosHandle ? qwave.flows.erase(it) : std::next(it);
  return TRUE;
}

BOOL WINAPI QosAddSocketToFlow(HANDLE qosHandle, SOCKET socket, PSOCKADDR destination, QOS_TRAFFIC_TYPE trafficType,
                               DWORD flags, PQOS_FLOWID flowId) {
  // The id is logged as it came in: a call that creates a flow shows 0, not the id it is given
  // further down.
  testctl::QosCall call{"QOSAddSocketToFlow", qosHandle, socket, flowId ? *flowId : 0};
  call.operation = static_cast<ULONG>(trafficType);
  call.value = flags;
  record(call);
  // No flow adapts its rate here, so a non-adaptive flow is every flow.
  shim::requireOnly("QOSAddSocketToFlow", "Flags", flags, QOS_NON_ADAPTIVE_FLOW);
  if (auto error = shim::fault("QOSAddSocketToFlow")) return failWith(*error);
  if (!flowId || trafficType > QOSTrafficTypeControl) return failWith(ERROR_INVALID_PARAMETER);
  if (!shim::isSocket(socket)) return failWith(WSAENOTSOCK);
  // Windows needs the destination of a socket that is not connected yet; the
  // error it then gives is not documented.
  if (!destination && !shim::isConnectedSocket(socket))
    shim::unmodelled("QOSAddSocketToFlow", "DestAddr of an unconnected socket", 0);
  std::lock_guard<std::mutex> hold(guard);
  if (!qwave.handles.count(qosHandle)) return failWith(ERROR_INVALID_HANDLE);
  if (*flowId == 0) {
    *flowId = qwave.nextFlow++;
    // Entered before the lookup below, so new and existing flows share one path from there.
    qwave.flows[*flowId] = Flow{qosHandle, {}, 0};
  }
  auto it = qwave.flows.find(*flowId);
  // Another handle's flow gets the same error as an unknown id.
  if (it == qwave.flows.end() || it->second.owner != qosHandle) return failWith(ERROR_NOT_FOUND);
  // Adding a socket the flow already has changes nothing and still succeeds.
  it->second.sockets.insert(socket);
  return TRUE;
}

BOOL WINAPI QosRemoveSocketFromFlow(HANDLE qosHandle, SOCKET socket, QOS_FLOWID flowId, DWORD flags) {
  record({"QOSRemoveSocketFromFlow", qosHandle, socket, flowId});
  shim::requireReserved("QOSRemoveSocketFromFlow", "Flags", flags);
  if (auto error = shim::fault("QOSRemoveSocketFromFlow")) return failWith(*error);
  std::lock_guard<std::mutex> hold(guard);
  if (!qwave.handles.count(qosHandle)) return failWith(ERROR_INVALID_HANDLE);
  auto it = qwave.flows.find(flowId);
  if (it == qwave.flows.end() || it->second.owner != qosHandle) return failWith(ERROR_NOT_FOUND);
  // Socket 0 removes every socket, and with them the flow.
  if (socket != 0 && !it->second.sockets.erase(socket)) return failWith(ERROR_NOT_FOUND);
  // With sockets A and B in a flow, removing A keeps it and removing B then erases it.
  if (socket == 0 || it->second.sockets.empty()) qwave.flows.erase(it);
  return TRUE;
}

BOOL WINAPI QosSetFlow(HANDLE qosHandle, QOS_FLOWID flowId, QOS_SET_FLOW operation, ULONG size, PVOID buffer,
                       DWORD flags, LPOVERLAPPED overlapped) {
  testctl::QosCall call{"QOSSetFlow", qosHandle, 0, flowId, static_cast<ULONG>(operation)};
  // Copied before the checks so that the log shows the value asked for, even one refused later.
  if (buffer && size == sizeof(DWORD)) std::memcpy(&call.value, buffer, sizeof(DWORD));
  record(call);
  shim::requireReserved("QOSSetFlow", "Flags", flags);
  if (overlapped) shim::unmodelled("QOSSetFlow", "Overlapped", reinterpret_cast<uintptr_t>(overlapped));
  // Traffic types and rates are not modelled: only the DSCP value of a flow is.
  if (operation != QOSSetOutgoingDSCPValue) shim::unmodelled("QOSSetFlow", "Operation", operation);
  if (auto error = shim::fault("QOSSetFlow")) return failWith(*error);
  if (!buffer) return failWith(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> hold(guard);
  if (!qwave.handles.count(qosHandle)) return failWith(ERROR_INVALID_HANDLE);
  auto it = qwave.flows.find(flowId);
  if (it == qwave.flows.end() || it->second.owner != qosHandle) return failWith(ERROR_NOT_FOUND);
  // A DSCP value has six bits: 46 is stored, 64 is refused. The size is tested first, as
  // call.value comes from the buffer only when the size matches.
  if (size != sizeof(DWORD) || call.value > 63) return failWith(ERROR_INVALID_PARAMETER);
  it->second.dscp = call.value;
  return TRUE;
}

template <typename Function>
FARPROC exported(Function function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

}  // namespace

namespace shim {

// Names match exactly, case included; any other gives nullptr, as GetProcAddress does for a
// missing export.
FARPROC qwaveExport(const char* name) {
  if (std::strcmp(name, "QOSCreateHandle") == 0) return exported(&QosCreateHandle);
  if (std::strcmp(name, "QOSCloseHandle") == 0) return exported(&QosCloseHandle);
  if (std::strcmp(name, "QOSAddSocketToFlow") == 0) return exported(&QosAddSocketToFlow);
  if (std::strcmp(name, "QOSRemoveSocketFromFlow") == 0) return exported(&QosRemoveSocketFromFlow);
  if (std::strcmp(name, "QOSSetFlow") == 0) return exported(&QosSetFlow);
  return nullptr;
}

// Only logs, with the module in the place of the QoS handle; open handles and flows stay.
void recordQwaveFree(HMODULE module) { record({"FreeLibrary", module}); }

void resetQwave() {
  std::lock_guard<std::mutex> hold(guard);
  // Restarts the numbering too: the next handle is 0x7000 and the next flow 1 again.
  qwave = Qwave();
}

}  // namespace shim

namespace testctl {

// Returns a copy taken under the lock, so later calls do not disturb a caller walking it.
std::vector<QosCall> qosCalls() {
  std::lock_guard<std::mutex> hold(guard);
  return qwave.calls;
}

size_t openQosHandles() {
  std::lock_guard<std::mutex> hold(guard);
  return qwave.handles.size();
}

size_t openQosFlows() {
  std::lock_guard<std::mutex> hold(guard);
  return qwave.flows.size();
}

}  // namespace testctl
