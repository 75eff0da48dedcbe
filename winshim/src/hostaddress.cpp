#include "hostaddress.h"

#include <arpa/inet.h>

namespace shim::host {

bool parseAddress(const std::string& text, bool ipv6, unsigned char* bytes) {
  return inet_pton(ipv6 ? AF_INET6 : AF_INET, text.c_str(), bytes) == 1;
}

std::string dottedText(const unsigned char* bytes) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, bytes, text, sizeof text);
  return text;
}

}  // namespace shim::host
