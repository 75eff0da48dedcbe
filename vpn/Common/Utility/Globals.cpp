// Every load-time global of the library lives in this one translation unit,
// so that the order of construction (and the reverse order of destruction)
// is the order written here. No constructor or destructor below uses another
// global or logs.
#include "vpn/Common/Utility/Globals.h"

#include "vpn/Common/Utility/ExecutionContext.h"

CManualLock IpcDepotLock;
CManualLock IpcTransportLock;
const std::array<std::wstring, 3> DeviceDetailValueNames = {L"Sid", L"DigitalProductId", L"DigitalProductId4"};
CManualLock MultitonLock;
// Contexts still registered at unload are not deleted: their owners are gone.
std::vector<MultitonEntry> MultitonInstances;
std::map<uint64_t, bool> PhysicalAdapterCache;
