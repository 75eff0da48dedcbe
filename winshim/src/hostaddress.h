// Numeric address texts through the host's parser. Kept apart because the
// Linux socket headers and the Windows layouts cannot meet in one file.
#pragma once

#include <string>

namespace shim::host {

// The 4 (IPv4) or 16 (IPv6) bytes of a numeric text, in network order;
// false when the text is not one.
bool parseAddress(const std::string& text, bool ipv6, unsigned char* bytes);
// Dotted text of 4 bytes in network order.
std::string dottedText(const unsigned char* bytes);

}  // namespace shim::host
