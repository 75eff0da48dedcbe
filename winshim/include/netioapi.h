// The interface row of GetIfEntry2 (Vista and later).
#pragma once

#include <ifdef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define IF_MAX_STRING_SIZE 256
#define IF_MAX_PHYS_ADDRESS_LENGTH 32

typedef DWORD NETIO_STATUS;

typedef struct _MIB_IF_ROW2 {
  NET_LUID InterfaceLuid;
  NET_IFINDEX InterfaceIndex;
  BYTE InterfaceGuid[16];
  WCHAR Alias[IF_MAX_STRING_SIZE + 1];
  WCHAR Description[IF_MAX_STRING_SIZE + 1];
  ULONG PhysicalAddressLength;
  UCHAR PhysicalAddress[IF_MAX_PHYS_ADDRESS_LENGTH];
  UCHAR PermanentPhysicalAddress[IF_MAX_PHYS_ADDRESS_LENGTH];
  ULONG Mtu;
  IFTYPE Type;
  TUNNEL_TYPE TunnelType;
  ULONG MediaType;
  ULONG PhysicalMediumType;
  ULONG AccessType;
  ULONG DirectionType;
  struct {
    BOOLEAN HardwareInterface : 1;
    BOOLEAN FilterInterface : 1;
    BOOLEAN ConnectorPresent : 1;
    BOOLEAN NotAuthenticated : 1;
    BOOLEAN NotMediaConnected : 1;
    BOOLEAN Paused : 1;
    BOOLEAN LowPower : 1;
    BOOLEAN EndPointInterface : 1;
  } InterfaceAndOperStatusFlags;
  IF_OPER_STATUS OperStatus;
  ULONG AdminStatus;
  ULONG MediaConnectState;
  BYTE NetworkGuid[16];
  ULONG ConnectionType;
  ULONG64 TransmitLinkSpeed;
  ULONG64 ReceiveLinkSpeed;
  ULONG64 InOctets;
  ULONG64 OutOctets;
} MIB_IF_ROW2, *PMIB_IF_ROW2;

// Reads the row of the interface named by InterfaceLuid (or, when that is
// zero, InterfaceIndex); ERROR_FILE_NOT_FOUND when there is none.
NETIO_STATUS WINAPI GetIfEntry2(PMIB_IF_ROW2 row);

#ifdef __cplusplus
}
#endif
