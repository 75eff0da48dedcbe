// One use of socket support for the length of an address operation: started
// on entry, stopped on every way out.
#pragma once

#include "vpn/include/SocketSupport.h"

class CSocketSupportUse {
 public:
  CSocketSupportUse() : status_(CSocketSupportBase::startSocketSupport()) {}
  ~CSocketSupportUse() { CSocketSupportBase::stopSocketSupport(); }
  CSocketSupportUse(const CSocketSupportUse&) = delete;
  CSocketSupportUse& operator=(const CSocketSupportUse&) = delete;

  int status() const { return status_; }

 private:
  int status_;
};
