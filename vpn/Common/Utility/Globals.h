// The library's process-wide locks, built at load (see Globals.cpp).
#pragma once

#include "vpn/Common/Utility/ManualLock.h"

// Guards the registered IPC depot, its use count and its teardown.
extern CManualLock IpcDepotLock;
// Held while a request is numbered and queued for its reply.
extern CManualLock IpcTransportLock;
// Guards the execution-context registry and its acquisition counts.
extern CManualLock MultitonLock;
