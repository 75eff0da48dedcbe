#include "vpn/Common/Utility/ipaddr.h"

#include "logging/BoundedString.h"
#include "logging/DebugLog.h"
#include "logging/ErrorNames.h"
#include "vpn/include/SocketSupport.h"

#include <algorithm>
#include <cstring>
#include <locale>
#include <memory>
#include <new>
#include <sstream>
#include <string>

namespace {

// The text of a value whose text form is not built yet. Compared by address,
// never freed, never handed out as an owned text.
const char kNoText[] = "0.0.0.0";

constexpr uint32_t kTextBufferSize = 256;
constexpr uint32_t kMaxPrefixLength = 128;

bool isDecimal(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDecimal(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
// C-locale upper-casing: the same on every machine.
char toUpperC(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

char* copyText(const char* source, size_t length) {
  char* copy = new (std::nothrow) char[length + 1];
  if (!copy) return nullptr;
  std::memcpy(copy, source, length);
  copy[length] = '\0';
  return copy;
}

// The part after '/': 1-3 decimal digits, at most 128. Anything looser would
// turn "fe80::1/" or "/ABC" into prefix 0, the whole address space.
bool readPrefixLength(const char* digits, uint32_t& out) {
  size_t count = std::strlen(digits);
  if (count == 0 || count > 3 || !std::all_of(digits, digits + count, isDecimal)) return false;
  out = static_cast<uint32_t>(std::stoul(digits));
  return out <= kMaxPrefixLength;
}

}  // namespace

CIPAddr::CIPAddr() { initialize(); }

CIPAddr::CIPAddr(const CIPAddr& other) {
  initialize();
  assign(other);
}

CIPAddr::CIPAddr(int* result, const SOCKADDR* socketAddress) {
  initialize();
  int status = setIPAddress(socketAddress);
  if (status != 0)
    logDebugReturnCode("CIPAddr::CIPAddr", SOURCE_LOCATION, 'W', "CIPAddr::setIPAddress", status, nullptr, nullptr);
  if (result) *result = status;
}

CIPAddr::~CIPAddr() { freeAddressString(); }

void CIPAddr::initialize() {
  isIPv6 = false;
  prefixLength = kMaxPrefixLength;
  text = kNoText;
  std::memset(address, 0, sizeof address);
}

void CIPAddr::reset() {
  freeAddressString();
  initialize();
}

void CIPAddr::freeAddressString() {
  if (text != kNoText) delete[] text;
  text = kNoText;
}

void CIPAddr::assign(const CIPAddr& other) {
  if (&other == this) return;
  freeAddressString();
  // A copy that cannot be made is rebuilt from the address when asked for.
  if (other.text != kNoText) {
    const char* copy = copyText(other.text, std::strlen(other.text));
    if (copy) text = copy;
  }
  isIPv6 = other.isIPv6;
  std::memcpy(address, other.address, sizeof address);
  prefixLength = other.prefixLength;
}

int CIPAddr::setIPAddress(const unsigned char* bytes, uint32_t length) {
  freeAddressString();
  if (!bytes) {
    reset();
    return IPADDR_ERROR_BAD_PARAMETER;
  }
  if (length == 4) {
    isIPv6 = false;
    std::memcpy(address, bytes, 4);
  } else if (length == 16) {
    isIPv6 = true;
    std::memcpy(address, bytes, 16);
  } else {
    reset();
    return IPADDR_ERROR_INVALID_IP_ADDRESS;
  }
  return 0;
}

int CIPAddr::setIPAddress(const SOCKADDR* socketAddress) {
  if (!socketAddress) return IPADDR_ERROR_BAD_PARAMETER;
  int status;
  if (socketAddress->sa_family == AF_INET) {
    SOCKADDR_IN in;
    std::memcpy(&in, socketAddress, sizeof in);
    status = setIPAddress(reinterpret_cast<const unsigned char*>(&in.sin_addr), 4);
  } else if (socketAddress->sa_family == AF_INET6) {
    SOCKADDR_IN6 in6;
    std::memcpy(&in6, socketAddress, sizeof in6);
    status = setIPAddress(reinterpret_cast<const unsigned char*>(&in6.sin6_addr), 16);
  } else {
    return IPADDR_ERROR_BAD_PARAMETER;
  }
  if (status != 0)
    logDebugReturnCode("CIPAddr::setIPAddress", SOURCE_LOCATION, 'W', "CIPAddr::setIPAddress", status, nullptr,
                       nullptr);
  return status;
}

int CIPAddr::setIPAddress(const char* input) {
  freeAddressString();
  if (!input || !*input) {
    reset();
    return IPADDR_ERROR_BAD_PARAMETER;
  }
  bool ipv6;
  if (isValidIPv6Text(input)) {
    ipv6 = true;
  } else if (isValidIPv4Text(input)) {
    ipv6 = false;
  } else {
    reset();
    return IPADDR_ERROR_INVALID_IP_ADDRESS;
  }
  size_t length = std::strlen(input);
  char* upper = new (std::nothrow) char[length + 1];
  if (!upper) {
    reset();
    return IPADDR_ERROR_MEMALLOC_FAILED;
  }
  std::transform(input, input + length + 1, upper, toUpperC);
  // The caller's own text, port or prefix included, is the value's text form.
  text = upper;
  int status = setFromText(upper, ipv6);
  if (status != 0) reset();
  return status;
}

int CIPAddr::setFromText(const char* upper, bool ipv6) {
  int status;
  if (ipv6) {
    unsigned char bytes[16];
    uint32_t prefix = prefixLength;
    const char* slash = std::strchr(upper, '/');
    if (slash) {
      if (!readPrefixLength(slash + 1, prefix)) return IPADDR_ERROR_INVALID_IP_ADDRESS;
      std::unique_ptr<char[]> scratch(new (std::nothrow) char[std::strlen(upper) + 1]());
      if (!scratch) return IPADDR_ERROR_MEMALLOC_FAILED;
      std::memcpy(scratch.get(), upper, static_cast<size_t>(slash - upper));
      status = CSocketSupport::stringToAddress(scratch.get(), bytes);
    } else {
      status = CSocketSupport::stringToAddress(upper, bytes);
    }
    if (status != 0) {
      logDebugReturnCode("CIPAddr::setIPAddress", SOURCE_LOCATION, 'E', "CSocketSupport::stringToAddress", status,
                         nullptr, nullptr);
      return status;
    }
    isIPv6 = true;
    std::memcpy(address, bytes, 16);
    prefixLength = prefix;
    return 0;
  }

  // Only the address goes to the conversion: inet_addr refuses a ":port"
  // tail. The port is not kept.
  const char* colon = std::strchr(upper, ':');
  size_t addressLength = colon ? static_cast<size_t>(colon - upper) : std::strlen(upper);
  char part[16];
  if (addressLength >= sizeof part) return IPADDR_ERROR_INVALID_IP_ADDRESS;
  std::memcpy(part, upper, addressLength);
  part[addressLength] = '\0';
  uint32_t value = 0;
  status = CSocketSupportBase::stringToAddress(part, &value);
  if (status != 0) {
    logDebugReturnCode("CIPAddr::setIPAddress", SOURCE_LOCATION, 'E', "CSocketSupport::stringToAddress", status,
                       nullptr, nullptr);
    return status;
  }
  // INADDR_NONE is also inet_addr's answer to a text it refuses.
  if (value == INADDR_NONE && std::strcmp(part, "255.255.255.255") != 0) return IPADDR_ERROR_INVALID_IP_ADDRESS;
  isIPv6 = false;
  std::memcpy(address, &value, 4);
  return 0;
}

int CIPAddr::updateAddressString() {
  freeAddressString();
  char buffer[kTextBufferSize];
  int length;
  if (isIPv6) {
    u_short groups[8];
    std::memcpy(groups, address, sizeof groups);
    length = boundedSnprintf(buffer, kTextBufferSize, "%X:%X:%X:%X:%X:%X:%X:%X", unsigned{ntohs(groups[0])},
                             unsigned{ntohs(groups[1])}, unsigned{ntohs(groups[2])}, unsigned{ntohs(groups[3])},
                             unsigned{ntohs(groups[4])}, unsigned{ntohs(groups[5])}, unsigned{ntohs(groups[6])},
                             unsigned{ntohs(groups[7])});
  } else {
    length = boundedSnprintf(buffer, kTextBufferSize, "%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
  }
  if (length < 0 || static_cast<uint32_t>(length) >= kTextBufferSize) return IPADDR_ERROR_CANNOT_CONVERT_ADDR_TO_STRING;
  char* copy = copyText(buffer, static_cast<size_t>(length));
  if (!copy) return IPADDR_ERROR_MEMALLOC_FAILED;
  text = copy;
  return 0;
}

const char* CIPAddr::getIPAddrStr() {
  if (text == kNoText) {
    int status = updateAddressString();
    if (status != 0) {
      logDebugReturnCode("CIPAddr::getIPAddrStr", SOURCE_LOCATION, 'W', "CIPAddr::updateAddressString", status,
                         nullptr, nullptr);
      return kNoText;
    }
  }
  return text;
}

bool CIPAddr::isLinkLocal() const {
  if (!isIPv6) return address[0] == 169 && address[1] == 254;
  unsigned firstGroup = static_cast<unsigned>(address[0]) << 8 | address[1];
  return (firstGroup & 0xFFC0u) == 0xFE80u;
}

bool CIPAddr::isAddressValue(uint32_t value) const {
  size_t length = isIPv6 ? 16 : 4;
  if (value == 0 && std::all_of(address, address + length, [](unsigned char b) { return b == 0; })) return true;
  if (isIPv6) return false;
  return std::memcmp(address, &value, 4) == 0;
}

bool CIPAddr::equals(const CIPAddr& other) const {
  if (isIPv6 != other.isIPv6) return false;
  if (isIPv6) return std::memcmp(address, other.address, 16) == 0 && prefixLength == other.prefixLength;
  return std::memcmp(address, other.address, 4) == 0;
}

unsigned char* CIPAddr::prefixLengthToMask(uint32_t length, unsigned char* mask16) {
  std::memset(mask16, 0xFF, 16);
  if (length >= kMaxPrefixLength) return mask16;
  uint32_t byte = length / 8;
  // A shift of 8 is done in unsigned, so it clears the byte instead of overflowing it.
  mask16[byte] = static_cast<unsigned char>(0xFFu << (8 - length % 8));
  std::memset(mask16 + byte + 1, 0, 16 - byte - 1);
  return mask16;
}

uint32_t CIPAddr::prefixLengthToIPv4Mask(uint32_t length) {
  if (length == 0) return 0;
  // Never a shift by 32, which C++ leaves undefined.
  if (length >= 32) return 0xFFFFFFFFu;
  return htonl(0xFFFFFFFFu << (32 - length));
}

bool CIPAddr::isValidIPv6Text(const char* candidate) {
  if (!candidate || !*candidate) return false;
  const char* firstColon = std::strchr(candidate, ':');
  if (!firstColon) return false;
  if (candidate[0] != ':' && !isHex(candidate[0])) return false;
  if (!std::strchr(firstColon + 1, ':')) return false;

  unsigned colons = 0, run = 0, consecutive = 0, doubleColons = 0, slashes = 0, position = 0;
  for (const char* p = candidate; *p; ++p) {
    ++position;
    if (*p == ':') {
      ++colons;
      run = 0;
      if (++consecutive > 2) return false;
    } else if (isHex(*p)) {
      if (++run > 4) return false;
      consecutive = 0;
    } else if (*p == '/') {
      ++slashes;
      run = 0;
      consecutive = 0;
    } else {
      return false;
    }
    if (position > 39 && slashes == 0) return false;
    if (position > 43 && slashes == 1) return false;
    if (slashes > 1) return false;
    if (consecutive == 2) ++doubleColons;
  }
  if (consecutive == 1) return false;
  if (doubleColons > 1) return false;
  return doubleColons == 0 ? colons == 7 : colons <= 7;
}

bool CIPAddr::isValidIPv4Text(const char* candidate) {
  if (!candidate || !*candidate) return false;
  const char* colon = std::strchr(candidate, ':');
  if (colon == candidate) return false;
  size_t leading = colon ? static_cast<size_t>(colon - candidate) : std::strlen(candidate);
  if (leading > 15 || !isDecimal(candidate[0])) return false;
  // inet_addr reads "010" as octal 8: a field with a leading zero would not
  // mean what it says.
  for (size_t i = 0; i + 1 < leading; ++i) {
    if (candidate[i] == '0' && (i == 0 || candidate[i - 1] == '.') && isDecimal(candidate[i + 1])) return false;
  }

  std::istringstream stream{std::string(candidate)};
  stream.imbue(std::locale::classic());
  char separator = '.';
  int fields = 0;
  while (true) {
    if (separator != '.') return false;
    if (!stream.good()) break;
    unsigned int value = 0;
    stream >> value;
    bool read = !stream.fail();
    bool atEnd = stream.eof();
    if (read || atEnd) {
      if (value > 255) return false;
      if (read && !atEnd) stream.get(separator);
    }
    if (++fields == 4) break;
  }
  return fields == 4 && (colon || stream.eof());
}

bool CIPAddrList::contains(const CIPAddr& value) const {
  return std::any_of(addresses.begin(), addresses.end(), [&](const CIPAddr& held) { return held.equals(value); });
}

int CIPAddrList::add(const CIPAddr& value) {
  if (contains(value)) return IPADDRLIST_ERROR_ALREADY_IN_LIST;
  addresses.push_back(value);
  return 0;
}
