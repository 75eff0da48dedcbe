#pragma once

#include <winsock2.h>

#include <string>
#include <vector>

namespace testctl {

// One call of the modelled qwave.dll, or a FreeLibrary of it, with the
// arguments that call takes (the others stay 0).
struct QosCall {
  std::string function;
  HANDLE handle = nullptr;  // the QoS handle, or the module for FreeLibrary
  SOCKET socket = 0;
  ULONG flowId = 0;         // as passed in (AddSocketToFlow: the value it found)
  ULONG operation = 0;      // QOSSetFlow
  DWORD value = 0;          // QOSSetFlow: the DSCP value
};

// Every call in order since the last reset, failed ones included.
std::vector<QosCall> qosCalls();
// QoS handles and flows still open.
size_t openQosHandles();
size_t openQosFlows();

}  // namespace testctl
