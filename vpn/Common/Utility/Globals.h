// The library's process-wide values, built at load (see Globals.cpp).
#pragma once

#include "vpn/Common/Utility/ManualLock.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>

// Guards the registered IPC depot, its use count and its teardown.
extern CManualLock IpcDepotLock;
// Held while a request is numbered and queued for its reply.
extern CManualLock IpcTransportLock;
// The device details, in the order every walk over them takes; the first is the one a cache needs.
extern const std::array<std::wstring, 3> DeviceDetailValueNames;
// Guards the execution-context registry and its acquisition counts.
extern CManualLock MultitonLock;
// Whether each network adapter, by LUID value, is a physical one; only grows.
extern std::map<uint64_t, bool> PhysicalAdapterCache;
