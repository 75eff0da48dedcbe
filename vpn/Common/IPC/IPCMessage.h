// IPC message buffers: a 26-byte header followed by the payload, in one
// heap block that holds outside data and is therefore wiped before it is
// freed. Header, all multi-byte fields little-endian:
//   0 magic "OTVX" | 4 header length (u16) | 6 payload length (u16)
//   8 response word 1 | 12 reserved, zero | 16 response word 2 | 20 response word 3
//   24 type byte: type in bits 0-4, response flag in bit 7 | 25 message id
#pragma once

#include <cstdint>

class CIpcResponseInfo;

constexpr uint32_t kIpcHeaderLength = 26;
// The largest payload a builder accepts, and the largest whole message
// (header and payload) a receiver accepts.
constexpr uint32_t kIpcMaxLength = 65535;
constexpr uint32_t kIpcMaxMessageId = 255;
constexpr uint32_t kIpcMaxMessageType = 31;

class CIpcMessage {
 public:
  // A new message of 26 + payloadSize bytes with its header filled in and a
  // zero payload for the caller to fill at offset 26. An id, type or size out
  // of range is logged and gives GLOBAL_ERROR_BAD_PARAMETER, allocating
  // nothing and leaving *message untouched.
  static int buildIpcMessage(uint32_t payloadSize, uint32_t messageId, uint32_t messageType,
                             const CIpcResponseInfo& responseInfo, bool responseFlag, uint8_t** message);

  // A receive buffer of totalSize bytes: a copy of the 26 header bytes that
  // arrived, then zeros. totalSize must be the header's header length plus
  // payload length, above 26 and at most 65535; anything else gives
  // GLOBAL_ERROR_BAD_PARAMETER without a log (the caller logs).
  static int buildIpcMessage(const uint8_t* header, uint32_t totalSize, uint8_t** message);

  // Zeroes header length + payload length bytes, as the message's own header
  // states them, and frees the buffer. Null is a no-op.
  static void destroyIpcMessage(uint8_t* message);

  // Header fields of a buffer of at least 26 bytes.
  static uint32_t getHeaderLength(const uint8_t* message);
  static uint32_t getPayloadLength(const uint8_t* message);
  static uint32_t getMessageSize(const uint8_t* message);  // header length + payload length
  static uint32_t getMessageId(const uint8_t* message);
  static uint32_t getMessageType(const uint8_t* message);
  static bool getResponseFlag(const uint8_t* message);
  static CIpcResponseInfo getResponseInfo(const uint8_t* message);
};

// Owns one message buffer (or none) and wipes and frees it when it goes.
class CScopedIpcMessage {
 public:
  CScopedIpcMessage() = default;
  explicit CScopedIpcMessage(uint8_t* message) : message_(message) {}
  ~CScopedIpcMessage() { CIpcMessage::destroyIpcMessage(message_); }
  CScopedIpcMessage(const CScopedIpcMessage&) = delete;
  CScopedIpcMessage& operator=(const CScopedIpcMessage&) = delete;

  uint8_t* get() const { return message_; }
  // Frees the message held, for use as the out parameter of a builder.
  uint8_t** outPointer() {
    reset();
    return &message_;
  }
  // Hands the message to the caller, who then frees it.
  uint8_t* release() {
    uint8_t* message = message_;
    message_ = nullptr;
    return message;
  }
  void reset() {
    CIpcMessage::destroyIpcMessage(message_);
    message_ = nullptr;
  }

 private:
  uint8_t* message_ = nullptr;
};

// How much of a buffer has been filled while it is read from a stream. The
// buffer is not owned. Invariant: offset + length <= capacity.
class CPacketMetaData {
 public:
  // A null buffer gives GLOBAL_ERROR_BAD_PARAMETER in *status.
  CPacketMetaData(int* status, uint8_t* buffer, uint32_t capacity);

  // Counts `count` more bytes received; bytes beyond the capacity give
  // GLOBAL_ERROR_BAD_PARAMETER and leave the record unchanged.
  int addDataLength(uint32_t count);
  // Offset, length and flag back to zero; buffer and capacity stay.
  void reset();

  uint8_t* buffer() const { return buffer_; }
  uint32_t capacity() const { return capacity_; }
  uint32_t offset() const { return offset_; }
  uint32_t length() const { return length_; }
  bool flag() const { return flag_; }

 private:
  uint8_t* buffer_;
  uint32_t capacity_;
  uint32_t offset_ = 0;
  uint32_t length_ = 0;
  bool flag_ = false;
};
