// The three header words that pair a reply with the request it answers; a
// reply carries the values of its request.
#pragma once

#include <cstdint>

class CIpcResponseInfo {
 public:
  CIpcResponseInfo() = default;
  CIpcResponseInfo(uint32_t word1, uint32_t word2, uint32_t word3)
      : responseWord1(word1), responseWord2(word2), responseWord3(word3) {}
  virtual ~CIpcResponseInfo() = default;

  // Reply token: 0 no reply expected, 0xFFFFFFFF the receiving connection
  // owner, any other value a response handler of the requester.
  uint32_t responseWord1 = 0;
  uint32_t responseWord2 = 0;  // request sequence number
  uint32_t responseWord3 = 0;  // the depot's tracker of the requesting connection
};
