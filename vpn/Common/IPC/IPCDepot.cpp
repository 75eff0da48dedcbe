#include "vpn/include/IPCDepot.h"

namespace {
constexpr uint16_t kDepotPort = 62522;
}

int CIpcDepot::GetDepotPort(uint16_t* port) {
  *port = kDepotPort;
  return 0;
}
