// Every load-time global of the library lives in this one translation unit,
// so that the order of construction (and the reverse order of destruction)
// is the order written here. No constructor or destructor below uses another
// global or logs.
#include "vpn/Common/Utility/Globals.h"

CManualLock IpcDepotLock;
CManualLock IpcTransportLock;
CManualLock MultitonLock;
