// A transform that attribute values of a message can pass through on their
// way in and out. The component that provides it lives outside this library;
// a message that holds one calls ReleaseCrypt instead of deleting it.
#pragma once

#include <cstdint>

class IDataCrypt {
 public:
  // A new buffer holding the transformed value; freed with FreeCryptData kind 0.
  virtual int EncryptDataAlloc(const uint8_t* value, uint16_t length, uint8_t** result, uint32_t* resultLength) = 0;
  // A new buffer holding the restored value; freed with FreeCryptData kind 1.
  virtual int DecryptData(const uint8_t* value, uint16_t length, uint8_t** result, uint32_t* resultLength) = 0;
  virtual void FreeCryptData(uint8_t* buffer, uint32_t kind) = 0;
  // Called once by the owning message when it is destroyed.
  virtual void ReleaseCrypt() = 0;

 protected:
  ~IDataCrypt() = default;
};

constexpr uint32_t kCryptDataEncrypted = 0;
constexpr uint32_t kCryptDataDecrypted = 1;
