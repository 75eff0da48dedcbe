// qWAVE: QoS flows for sockets. The library loads qwave.dll at run time and
// calls these through pointers; nothing links against them.
#pragma once

#include <winsock2.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum _QOS_TRAFFIC_TYPE {
  QOSTrafficTypeBestEffort,
  QOSTrafficTypeBackground,
  QOSTrafficTypeExcellentEffort,
  QOSTrafficTypeAudioVideo,
  QOSTrafficTypeVoice,
  QOSTrafficTypeControl
} QOS_TRAFFIC_TYPE, *PQOS_TRAFFIC_TYPE;

typedef enum _QOS_SET_FLOW { QOSSetTrafficType, QOSSetOutgoingRate, QOSSetOutgoingDSCPValue } QOS_SET_FLOW, *PQOS_SET_FLOW;

typedef struct _QOS_VERSION {
  USHORT MajorVersion;
  USHORT MinorVersion;
} QOS_VERSION, *PQOS_VERSION;

typedef UINT32 QOS_FLOWID, *PQOS_FLOWID;

#define QOS_NON_ADAPTIVE_FLOW 0x00000002

BOOL WINAPI QOSCreateHandle(PQOS_VERSION version, PHANDLE qosHandle);
BOOL WINAPI QOSCloseHandle(HANDLE qosHandle);
BOOL WINAPI QOSAddSocketToFlow(HANDLE qosHandle, SOCKET socket, PSOCKADDR destination, QOS_TRAFFIC_TYPE trafficType,
                               DWORD flags, PQOS_FLOWID flowId);
BOOL WINAPI QOSRemoveSocketFromFlow(HANDLE qosHandle, SOCKET socket, QOS_FLOWID flowId, DWORD flags);
BOOL WINAPI QOSSetFlow(HANDLE qosHandle, QOS_FLOWID flowId, QOS_SET_FLOW operation, ULONG size, PVOID buffer,
                       DWORD flags, LPOVERLAPPED overlapped);

#ifdef __cplusplus
}
#endif
