// Holder of string helpers shared across the suite; this library only needs
// its type, never an instance.
#pragma once

class CStringUtils {
 public:
  virtual ~CStringUtils() = default;
};
