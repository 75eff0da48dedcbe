// An IPC message as an object: its attributes, the header fields it carries
// and the response information that pairs a reply with its request; built
// and turned into a wire buffer, or parsed from a received buffer.
#pragma once

#include "vpn/Common/TLV/IDataCrypt.h"
#include "vpn/Common/TLV/IpcResponseInfo.h"
#include "vpn/Common/TLV/TLV.h"

#include <cstdint>

class CIPCTLV : public CTLV, public CIpcResponseInfo {
 public:
  // A request: words 2 and 3 zero, response flag clear.
  CIPCTLV(int* status, uint32_t messageId, uint32_t messageType, uint32_t responseWord1);
  // An acknowledgement of `request`: id 12, type 0, response flag set, its words.
  CIPCTLV(int* status, const CIpcResponseInfo& request);
  // A received message (header length + payload length bytes). Every value is
  // copied, and the response flag stays clear: the object re-serialises as a
  // request. A header length below 26 or a malformed payload is logged and
  // gives TLV_ERROR_INVALID_BUFFER with an empty list.
  CIPCTLV(int* status, const uint8_t* message);
  ~CIPCTLV() override;

  // As CTLV's while no transform is set. With one, values pass through it:
  // the view form is not offered, the short forms travel as 2-byte long values.
  int GetAttribute(uint32_t index, uint16_t* type, uint16_t* length, const uint8_t** value) override;
  int GetAttribute(uint32_t index, uint16_t* type, uint16_t* value) override;
  int GetAttribute(uint32_t index, uint16_t* type, uint16_t* length, uint8_t* destination) override;
  int AddAttribute(uint16_t type, uint16_t value) override;
  int AddAttribute(uint16_t type, uint16_t length, const uint8_t* value) override;

  // The wire form in a new buffer, freed with CIpcMessage::destroyIpcMessage.
  // On failure (logged) *message is null and nothing is left allocated.
  int getIpcMessage(uint8_t** message);

  uint32_t getMessageId() const { return messageId_; }
  uint32_t getMessageType() const { return messageType_; }
  bool getResponseFlag() const { return responseFlag_; }

  // Takes ownership of a transform; one held before is released.
  void setDataCrypt(IDataCrypt* crypt);

 protected:
  // Accessors report a missing next attribute as success.
  static int accessorStatus(int status);
  // A 4-byte little-endian value.
  int addU32Attribute(uint16_t type, uint32_t value);
  // The first attribute of `type` into a zeroed variable: a shorter value
  // reads as its own little-endian number, a longer one gives
  // TLV_ERROR_INSUFFICIENT_BUFFER. `length`, when given, receives the value's length.
  int getU32Attribute(uint16_t type, uint32_t* value, uint32_t* length = nullptr);

 private:
  uint32_t messageId_ = 0;
  uint32_t messageType_ = 0;
  bool responseFlag_ = false;
  IDataCrypt* crypt_ = nullptr;
};

// Acknowledgement (id 12) of a request, carrying the request's id.
class CAcknowledge : public CIPCTLV {
 public:
  CAcknowledge(int* status, const CIpcResponseInfo& request);
  int setAckValue(uint32_t requestId);
};

// The closing message (id 13): no attributes.
class CIpcClosingTlv : public CIPCTLV {
 public:
  explicit CIpcClosingTlv(int* status);
};

// The tunnel-state message (id 15): the request asks with attribute 17, the
// reply carries the state in attribute 1.
class CStateTlv : public CIPCTLV {
 public:
  explicit CStateTlv(int* status);
  // A received message; one that is not id 15, type 4 gives TLV_ERROR_BAD_PARAMETER (not logged).
  CStateTlv(int* status, const uint8_t* message);

  int setUserTunnelStateOnly();
  int getSessionState(uint32_t* state);
};
