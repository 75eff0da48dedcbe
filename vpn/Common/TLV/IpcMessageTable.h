// The messages of the local IPC protocol and the attributes they carry.
// Multi-byte attribute values are little-endian.
#pragma once

#include <cstdint>

struct IpcMessageKind {
  uint32_t id;
  uint32_t type;
  bool responseFlag;
  // Response word 1 of the request; an acknowledgement copies words 1 to 3
  // from the request it answers instead.
  uint32_t requestResponseWord1;
};

constexpr IpcMessageKind kMessageTypeBitmapMessage = {0, 5, false, 0};
constexpr IpcMessageKind kAcknowledgeMessage = {12, 0, true, 0};
constexpr IpcMessageKind kClosingMessage = {13, 5, false, 0};
constexpr IpcMessageKind kStateMessage = {15, 4, false, 0xFFFFFFFF};  // the reply keeps words 1 to 3

// Attributes of the message-type message.
constexpr uint16_t kAttributeMessageTypeBitmap = 1;       // long, u32
constexpr uint16_t kAttributeApplicationName = 2;         // long, narrow text and its NUL
constexpr uint16_t kAttributeNotificationFlag = 3;        // short, 1 or 0
constexpr uint16_t kAttributeProcessId = 4;               // long, u32; 0 when elevated
constexpr uint16_t kAttributeAppOperatingMode = 5;        // long, u32, always 0
constexpr uint16_t kAttributeActiveClientPolicy = 6;      // long, u32
constexpr uint16_t kAttributeNumSameAppRegistration = 7;  // long, u32

// Attribute of the acknowledgement.
constexpr uint16_t kAttributeAckValue = 1;  // long, u32: id of the request answered

// Attributes of the state message.
constexpr uint16_t kAttributeSessionState = 1;          // reply: long, u32 tunnel state
constexpr uint16_t kAttributeUserTunnelStateOnly = 17;  // request: long, one byte of value 1
