#include <windows.h>

#include "vpn/Common/IPC/IPCMessage.h"

#include "logging/DebugLog.h"
#include "logging/ErrorNames.h"
#include "vpn/Common/TLV/IpcResponseInfo.h"
#include "vpn/Common/Utility/ByteOrder.h"

#include <cstring>

namespace {

constexpr uint8_t kMagic[4] = {'O', 'T', 'V', 'X'};
constexpr uint32_t kHeaderLengthOffset = 4;
constexpr uint32_t kPayloadLengthOffset = 6;
constexpr uint32_t kResponseWord1Offset = 8;
constexpr uint32_t kResponseWord2Offset = 16;
constexpr uint32_t kResponseWord3Offset = 20;
constexpr uint32_t kTypeByteOffset = 24;
constexpr uint32_t kMessageIdOffset = 25;
constexpr uint8_t kTypeMask = 0x1F;
constexpr uint8_t kResponseFlagBit = 0x80;

// A zeroed heap block for a message, or null after logging the failure.
uint8_t* allocateMessage(uint32_t size) {
  auto* message = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size));
  if (!message) {
    logDebugReturnCode("CIpcMessage::buildIpcMessage", SOURCE_LOCATION, 'E', "HeapAlloc",
                       GLOBAL_ERROR_MEMALLOC_FAILED, nullptr, "%u bytes", size);
  }
  return message;
}

}  // namespace

int CIpcMessage::buildIpcMessage(uint32_t payloadSize, uint32_t messageId, uint32_t messageType,
                                 const CIpcResponseInfo& responseInfo, bool responseFlag, uint8_t** message) {
  if (messageId > kIpcMaxMessageId || messageType > kIpcMaxMessageType || payloadSize > kIpcMaxLength) {
    logDebugMessage("CIpcMessage::buildIpcMessage", SOURCE_LOCATION, 'E',
                    "Invalid IPC message: id %u, type %u, size %u (max %u)", messageId, messageType, payloadSize,
                    kIpcMaxLength);
    return GLOBAL_ERROR_BAD_PARAMETER;
  }
  uint8_t* built = allocateMessage(kIpcHeaderLength + payloadSize);
  if (!built) return GLOBAL_ERROR_MEMALLOC_FAILED;

  std::memcpy(built, kMagic, sizeof kMagic);
  putLittleEndian16(built + kHeaderLengthOffset, static_cast<uint16_t>(kIpcHeaderLength));
  putLittleEndian16(built + kPayloadLengthOffset, static_cast<uint16_t>(payloadSize));
  putLittleEndian32(built + kResponseWord1Offset, responseInfo.responseWord1);
  putLittleEndian32(built + kResponseWord2Offset, responseInfo.responseWord2);
  putLittleEndian32(built + kResponseWord3Offset, responseInfo.responseWord3);
  built[kTypeByteOffset] = static_cast<uint8_t>(messageType | (responseFlag ? kResponseFlagBit : 0));
  built[kMessageIdOffset] = static_cast<uint8_t>(messageId);
  *message = built;
  return 0;
}

int CIpcMessage::buildIpcMessage(const uint8_t* header, uint32_t totalSize, uint8_t** message) {
  // The wipe later overwrites as many bytes as the header states, so the
  // buffer must be exactly that long.
  if (!header || totalSize <= kIpcHeaderLength || totalSize > kIpcMaxLength || totalSize != getMessageSize(header)) {
    return GLOBAL_ERROR_BAD_PARAMETER;
  }
  uint8_t* built = allocateMessage(totalSize);
  if (!built) return GLOBAL_ERROR_MEMALLOC_FAILED;
  std::memcpy(built, header, kIpcHeaderLength);
  *message = built;
  return 0;
}

void CIpcMessage::destroyIpcMessage(uint8_t* message) {
  if (!message) return;
  SecureZeroMemory(message, getMessageSize(message));
  HeapFree(GetProcessHeap(), 0, message);
}

uint32_t CIpcMessage::getHeaderLength(const uint8_t* message) {
  return getLittleEndian16(message + kHeaderLengthOffset);
}

uint32_t CIpcMessage::getPayloadLength(const uint8_t* message) {
  return getLittleEndian16(message + kPayloadLengthOffset);
}

uint32_t CIpcMessage::getMessageSize(const uint8_t* message) {
  return getHeaderLength(message) + getPayloadLength(message);
}

uint32_t CIpcMessage::getMessageId(const uint8_t* message) { return message[kMessageIdOffset]; }

uint32_t CIpcMessage::getMessageType(const uint8_t* message) { return message[kTypeByteOffset] & kTypeMask; }

bool CIpcMessage::getResponseFlag(const uint8_t* message) { return (message[kTypeByteOffset] & kResponseFlagBit) != 0; }

CIpcResponseInfo CIpcMessage::getResponseInfo(const uint8_t* message) {
  return CIpcResponseInfo(getLittleEndian32(message + kResponseWord1Offset),
                          getLittleEndian32(message + kResponseWord2Offset),
                          getLittleEndian32(message + kResponseWord3Offset));
}

CPacketMetaData::CPacketMetaData(int* status, uint8_t* buffer, uint32_t capacity)
    : buffer_(buffer), capacity_(capacity) {
  *status = buffer ? 0 : GLOBAL_ERROR_BAD_PARAMETER;
}

int CPacketMetaData::addDataLength(uint32_t count) {
  // Written so that no sum can wrap: offset + length <= capacity holds.
  if (count > capacity_ - offset_ - length_) return GLOBAL_ERROR_BAD_PARAMETER;
  length_ += count;
  return 0;
}

void CPacketMetaData::reset() {
  offset_ = 0;
  length_ = 0;
  flag_ = false;
}
