// Puts one socket of a transport into a qWAVE flow and marks the flow's
// outgoing packets with a DSCP value. qwave.dll is loaded at run time by
// whoever builds a wrapper; its entry points are held here as pointers.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>
#if defined(__MINGW32__)
// This toolchain's qos2.h uses the flow-id types before it declares them.
typedef UINT32 QOS_FLOWID;
typedef UINT32* PQOS_FLOWID;
#endif
#include <qos2.h>

#include "vpn/Common/Utility/Win/HModuleMgr.h"

#include <cstdint>
#include <memory>

// The qWAVE entry points; stdcall on x86, where a wrong convention corrupts the stack.
typedef BOOL(WINAPI* QOSCreateHandleFn)(PQOS_VERSION version, PHANDLE qosHandle);
typedef BOOL(WINAPI* QOSAddSocketToFlowFn)(HANDLE qosHandle, SOCKET socket, PSOCKADDR destination,
                                              QOS_TRAFFIC_TYPE trafficType, DWORD flags, PQOS_FLOWID flowId);
typedef BOOL(WINAPI* QOSSetFlowFn)(HANDLE qosHandle, QOS_FLOWID flowId, QOS_SET_FLOW operation, ULONG size,
                                    PVOID buffer, DWORD flags, LPOVERLAPPED overlapped);
typedef BOOL(WINAPI* QOSRemoveSocketFromFlowFn)(HANDLE qosHandle, SOCKET socket, QOS_FLOWID flowId, DWORD flags);
typedef BOOL(WINAPI* QOSCloseHandleFn)(HANDLE qosHandle);

class CQOSWrapper {
 public:
  // Takes ownership of `moduleManager` (the module that implements the entry
  // points) and of `qosHandle`; any of them may be null. The flow starts at 0.
  CQOSWrapper(CHModuleMgr* moduleManager, HANDLE qosHandle, QOSCreateHandleFn createHandle,
              QOSAddSocketToFlowFn addSocketToFlow, QOSSetFlowFn setFlow,
              QOSRemoveSocketFromFlowFn removeSocketFromFlow, QOSCloseHandleFn closeHandle);
  // Removes the flow, closes the handle, then frees the module.
  ~CQOSWrapper();
  CQOSWrapper(const CQOSWrapper&) = delete;
  CQOSWrapper& operator=(const CQOSWrapper&) = delete;

  // Adds `socket` to the wrapper's flow, creating it on the first call.
  int AddSocketToFlow(SOCKET socket, PSOCKADDR destination);
  // Sets the DSCP value (0-63) of the flow's outgoing packets; a failure is the caller's to log.
  int SetFlowDscp(uint32_t value);

 private:
  HANDLE qosHandle;
  QOS_FLOWID flowId;
  std::unique_ptr<CHModuleMgr> moduleManager;
  [[maybe_unused]] QOSCreateHandleFn createHandle;  // held for the builder; no operation here calls it
  QOSAddSocketToFlowFn addSocketToFlow;
  QOSSetFlowFn setFlow;
  QOSRemoveSocketFromFlowFn removeSocketFromFlow;
  QOSCloseHandleFn closeHandle;
};
