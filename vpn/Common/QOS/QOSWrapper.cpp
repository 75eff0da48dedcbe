#include "vpn/Common/QOS/QOSWrapper.h"

#include "logging/DebugLog.h"
#include "logging/ErrorNames.h"

#ifndef QOS_NON_ADAPTIVE_FLOW
#define QOS_NON_ADAPTIVE_FLOW 0x00000002
#endif

CQOSWrapper::CQOSWrapper(CHModuleMgr* moduleManager, HANDLE qosHandle, QOSCreateHandleFn createHandle,
                         QOSAddSocketToFlowFn addSocketToFlow, QOSSetFlowFn setFlow,
                         QOSRemoveSocketFromFlowFn removeSocketFromFlow, QOSCloseHandleFn closeHandle)
    : qosHandle(qosHandle),
      flowId(0),
      moduleManager(moduleManager),
      createHandle(createHandle),
      addSocketToFlow(addSocketToFlow),
      setFlow(setFlow),
      removeSocketFromFlow(removeSocketFromFlow),
      closeHandle(closeHandle) {}

CQOSWrapper::~CQOSWrapper() {
  // The flow and the handle go before the module that implements them.
  if (removeSocketFromFlow && qosHandle && !removeSocketFromFlow(qosHandle, 0, flowId, 0))
    logDebugReturnCode("CQOSWrapper::~CQOSWrapper", SOURCE_LOCATION, 'E', "QOSRemoveSocketFromFlow",
                       static_cast<int>(GetLastError()), nullptr, nullptr);
  if (closeHandle && qosHandle && !closeHandle(qosHandle))
    logDebugReturnCode("CQOSWrapper::~CQOSWrapper", SOURCE_LOCATION, 'E', "QOSCloseHandle",
                       static_cast<int>(GetLastError()), nullptr, nullptr);
  moduleManager.reset();
}

int CQOSWrapper::AddSocketToFlow(SOCKET socket, PSOCKADDR destination) {
  if (!addSocketToFlow || !qosHandle) return QOS_WRAPPER_ERROR_NOT_INITIALIZED;
  // flowId 0 asks for a new flow; later calls join the one it gave.
  if (!addSocketToFlow(qosHandle, socket, destination, QOSTrafficTypeBestEffort, QOS_NON_ADAPTIVE_FLOW, &flowId)) {
    logDebugReturnCode("CQOSWrapper::AddSocketToFlow", SOURCE_LOCATION, 'E', "QOSAddSocketToFlow",
                       static_cast<int>(GetLastError()), nullptr, nullptr);
    return QOS_WRAPPER_ERROR_ADD_SOCKET;
  }
  return 0;
}

int CQOSWrapper::SetFlowDscp(uint32_t value) {
  if (!setFlow || !qosHandle) return QOS_WRAPPER_ERROR_NOT_INITIALIZED;
  DWORD dscp = value;
  if (!setFlow(qosHandle, flowId, static_cast<QOS_SET_FLOW>(QOSSetOutgoingDSCPValue), sizeof dscp, &dscp, 0,
               nullptr))
    return QOS_WRAPPER_ERROR_SET_FLOW;
  return 0;
}
