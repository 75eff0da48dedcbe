// One IPv4 or IPv6 address with a prefix length and a text form built on
// demand, and an ordered list of distinct addresses.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <cstdint>
#include <vector>

class CIPAddr {
 public:
  CIPAddr();
  CIPAddr(const CIPAddr& other);
  // *result: 0 or the code of setIPAddress(address); a failure is logged.
  CIPAddr(int* result, const SOCKADDR* address);
  virtual ~CIPAddr();
  CIPAddr& operator=(const CIPAddr& other) {
    assign(other);
    return *this;
  }

  void assign(const CIPAddr& other);

  // Length 4: IPv4 (bytes 4-15 keep what they held); 16: IPv6. The prefix
  // length stays. Refused input resets the value to the defaults.
  int setIPAddress(const unsigned char* bytes, uint32_t length);
  // AF_INET or AF_INET6; another family or a null pointer leaves the value as it was.
  int setIPAddress(const SOCKADDR* address);
  // "10.1.2.3", "10.1.2.3:8080", "fe80::1", "fe80::1/64"; the text form is
  // then the input in upper case. Refused input resets the value.
  int setIPAddress(const char* text);

  // The text form, built on first use; valid until the next change.
  const char* getIPAddrStr();
  int updateAddressString();
  // Drops the text form, so that the next getIPAddrStr builds it from the address.
  void freeAddressString();

  bool isLinkLocal() const;
  // value (network order) 0: the address is all zero; else an IPv4 address equal to value.
  bool isAddressValue(uint32_t value) const;
  // IPv6 compares the prefix length too, IPv4 only the address.
  bool equals(const CIPAddr& other) const;

  bool isIPv6Address() const { return isIPv6; }
  uint32_t getPrefixLength() const { return prefixLength; }
  // 16 bytes in network order; an IPv4 address is the first 4.
  const unsigned char* getAddressBytes() const { return address; }

  // The 16-byte mask of a prefix length; lengths of 128 and more give all ones.
  static unsigned char* prefixLengthToMask(uint32_t prefixLength, unsigned char* mask16);
  // The IPv4 mask in network order; 32 and more give 255.255.255.255.
  static uint32_t prefixLengthToIPv4Mask(uint32_t prefixLength);

  static bool isValidIPv6Text(const char* text);
  static bool isValidIPv4Text(const char* text);

 private:
  void initialize();
  void reset();
  int setFromText(const char* upper, bool ipv6);

  bool isIPv6;
  uint32_t prefixLength;
  const char* text;  // the sentinel, or an array this object owns
  unsigned char address[16];
};

class CIPAddrList {
 public:
  bool contains(const CIPAddr& value) const;
  // 0, or IPADDRLIST_ERROR_ALREADY_IN_LIST when an equal address is held.
  int add(const CIPAddr& value);
  size_t size() const { return addresses.size(); }
  void clear() { addresses.clear(); }
  const std::vector<CIPAddr>& items() const { return addresses; }

 private:
  std::vector<CIPAddr> addresses;
};
