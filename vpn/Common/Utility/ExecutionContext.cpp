#include <windows.h>

#include "vpn/Common/Utility/ExecutionContext.h"

#include "logging/DebugLog.h"
#include "logging/ErrorNames.h"
#include "vpn/Common/Utility/Globals.h"

CExecutionContext::CExecutionContext() = default;

int CExecutionContext::CreateMultitonInstance(CExecutionContext** out) {
  if (!out) return EXECUTIONCONTEXT_ERROR_BAD_PARAMETER;
  CScopedManualLock hold(MultitonLock);
  *out = nullptr;
  if (MultitonInstances.empty()) MultitonInstances.push_back({nullptr, 0});
  MultitonEntry& entry = MultitonInstances[0];
  if (entry.instance || entry.acquisitionCount != 0) {
    logDebugMessage("CExecutionContext::CreateMultitonInstance", SOURCE_LOCATION, 'E',
                    "Attempting to create a multiton instance class that already exists");
    return EXECUTIONCONTEXT_ERROR_ALREADY_INITIALIZED;
  }
  CExecutionContext* context = new CExecutionContext();
  entry = {context, 1};
  *out = context;
  return 0;
}

CExecutionContext* CExecutionContext::acquireInstance(uint32_t index) {
  CScopedManualLock hold(MultitonLock);
  if (index >= MultitonInstances.size() || !MultitonInstances[index].instance) return nullptr;
  ++MultitonInstances[index].acquisitionCount;
  return MultitonInstances[index].instance;
}

void CExecutionContext::releaseInstance(CExecutionContext* context) {
  if (!context) return;
  CScopedManualLock hold(MultitonLock);
  uint32_t index = context->instanceIndex_;
  if (index >= MultitonInstances.size()) {
    logDebugMessage("CExecutionContext::releaseInstance", SOURCE_LOCATION, 'W',
                    "Releasing an execution context instance that does not exist in the multiton vector");
    delete context;
    return;
  }
  MultitonEntry& entry = MultitonInstances[index];
  if (entry.instance != context) {
    logDebugMessage("CExecutionContext::releaseInstance", SOURCE_LOCATION, 'W',
                    "Releasing an execution context instance that does not match the multiton vector");
    delete context;
    return;
  }
  if (entry.acquisitionCount > 1) {
    --entry.acquisitionCount;
    return;
  }
  if (entry.acquisitionCount == 0) {
    logDebugMessage("CExecutionContext::releaseInstance", SOURCE_LOCATION, 'E',
                    "Releasing an execution context instance with a multiton acquisition count of zero");
  }
  entry = {nullptr, 0};
  delete context;
}
