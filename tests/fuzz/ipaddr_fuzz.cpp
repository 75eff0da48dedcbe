// CIPAddr from outside text and bytes. A text is taken or refused; a refusal
// leaves exactly the defaults, and a taken value's own text form sets the
// same address again. Any 4 or 16 bytes survive the trip through their text.
#include "vpn/Common/Utility/ipaddr.h"

#include "logging/ErrorNames.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

size_t lengthOf(const CIPAddr& value) { return value.isIPv6Address() ? 16 : 4; }

bool sameAddress(const CIPAddr& a, const CIPAddr& b) {
  return a.isIPv6Address() == b.isIPv6Address() &&
         std::memcmp(a.getAddressBytes(), b.getAddressBytes(), lengthOf(a)) == 0;
}

void checkText(const std::string& text) {
  CIPAddr value;
  int result = value.setIPAddress(text.c_str());
  if (result != 0) {
    require(result == IPADDR_ERROR_BAD_PARAMETER || result == IPADDR_ERROR_INVALID_IP_ADDRESS ||
            result == SOCKETSUPPORT_ERROR_STRING_TO_ADDRESS || result == SOCKETSUPPORT_ERROR_IPV6_NOT_SUPPORTED);
    const unsigned char zero[16] = {};
    require(!value.isIPv6Address() && value.getPrefixLength() == 128);
    require(std::memcmp(value.getAddressBytes(), zero, 16) == 0);
    require(std::strcmp(value.getIPAddrStr(), "0.0.0.0") == 0);
    return;
  }
  const char* shown = value.getIPAddrStr();
  require(shown && std::memchr(shown, '\0', text.size() + 1) != nullptr);
  require(value.getPrefixLength() <= 128);

  value.freeAddressString();
  std::string canonical = value.getIPAddrStr();
  CIPAddr again;
  require(again.setIPAddress(canonical.c_str()) == 0);
  require(sameAddress(again, value));
}

void checkBytes(const uint8_t* bytes, uint32_t length) {
  CIPAddr value;
  require(value.setIPAddress(bytes, length) == 0);
  std::string text = value.getIPAddrStr();
  CIPAddr again;
  require(again.setIPAddress(text.c_str()) == 0);
  require(again.equals(value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The text ends at the first NUL, as a C string from outside would.
  std::string text(reinterpret_cast<const char*>(data), size);
  checkText(text.c_str());
  if (size >= 4) checkBytes(data, 4);
  if (size >= 16) checkBytes(data, 16);
  return 0;
}
