// Something another thread can wake its owner with.
#pragma once

class ISignalable {
 public:
  // Returns a status code.
  virtual int signal() = 0;
  virtual ~ISignalable() = default;
};
