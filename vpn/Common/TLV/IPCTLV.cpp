#include <windows.h>

#include "vpn/Common/TLV/IPCTLV.h"

#include "logging/DebugLog.h"
#include "logging/ErrorNames.h"
#include "vpn/Common/IPC/IPCMessage.h"
#include "vpn/Common/TLV/IpcMessageTable.h"
#include "vpn/Common/Utility/ByteOrder.h"

#include <cstring>

namespace {

// A buffer the transform returned, handed back to it on every path.
class CCryptResult {
 public:
  CCryptResult(IDataCrypt* crypt, uint32_t kind) : crypt_(crypt), kind_(kind) {}
  ~CCryptResult() {
    if (buffer_) crypt_->FreeCryptData(buffer_, kind_);
  }
  CCryptResult(const CCryptResult&) = delete;
  CCryptResult& operator=(const CCryptResult&) = delete;

  uint8_t** outPointer() { return &buffer_; }
  const uint8_t* get() const { return buffer_; }

 private:
  IDataCrypt* crypt_;
  uint32_t kind_;
  uint8_t* buffer_ = nullptr;
};

}  // namespace

CIPCTLV::CIPCTLV(int* status, uint32_t messageId, uint32_t messageType, uint32_t responseWord1)
    : CIpcResponseInfo(responseWord1, 0, 0), messageId_(messageId), messageType_(messageType) {
  *status = 0;
}

CIPCTLV::CIPCTLV(int* status, const CIpcResponseInfo& request)
    : CIpcResponseInfo(request.responseWord1, request.responseWord2, request.responseWord3),
      messageId_(kAcknowledgeMessage.id),
      messageType_(kAcknowledgeMessage.type),
      responseFlag_(kAcknowledgeMessage.responseFlag) {
  *status = 0;
}

CIPCTLV::CIPCTLV(int* status, const uint8_t* message) {
  *status = TLV_ERROR_INVALID_BUFFER;
  if (message) {
    CIpcResponseInfo::operator=(CIpcMessage::getResponseInfo(message));
    messageId_ = CIpcMessage::getMessageId(message);
    messageType_ = CIpcMessage::getMessageType(message);
    // The payload starts at the header length; one below 26 would make header
    // bytes parse as attributes.
    uint32_t headerLength = CIpcMessage::getHeaderLength(message);
    if (headerLength >= kIpcHeaderLength) *status = SetTLV(message + headerLength, CIpcMessage::getPayloadLength(message));
  }
  if (*status) logDebugReturnCode("CIPCTLV::CIPCTLV", SOURCE_LOCATION, 'E', "CTLV::SetTLV", *status, nullptr, nullptr);
}

CIPCTLV::~CIPCTLV() {
  if (crypt_) crypt_->ReleaseCrypt();
}

void CIPCTLV::setDataCrypt(IDataCrypt* crypt) {
  if (crypt_ && crypt_ != crypt) crypt_->ReleaseCrypt();
  crypt_ = crypt;
}

int CIPCTLV::GetAttribute(uint32_t index, uint16_t* type, uint16_t* length, const uint8_t** value) {
  // Stored bytes are transformed: a view of them would not be the value.
  if (crypt_) return TLV_ERROR_NOT_IMPLEMENTED;
  return CTLV::GetAttribute(index, type, length, value);
}

int CIPCTLV::GetAttribute(uint32_t index, uint16_t* type, uint16_t* value) {
  if (!crypt_) return CTLV::GetAttribute(index, type, value);
  uint8_t bytes[2] = {0, 0};
  uint16_t length = sizeof bytes;
  int status = CIPCTLV::GetAttribute(index, type, &length, bytes);
  if (status == TLV_ERROR_INSUFFICIENT_BUFFER) return TLV_ERROR_NOT_TV_FIELD;
  if (status) return status;
  *value = getLittleEndian16(bytes);
  return 0;
}

int CIPCTLV::GetAttribute(uint32_t index, uint16_t* type, uint16_t* length, uint8_t* destination) {
  if (!crypt_) return CTLV::GetAttribute(index, type, length, destination);
  uint16_t storedLength = 0;
  const uint8_t* stored = nullptr;
  int status = CTLV::GetAttribute(index, type, &storedLength, &stored);
  if (status) {
    logDebugReturnCode("CIPCTLV::GetAttribute", SOURCE_LOCATION, 'E', "CTLV::GetAttribute", status, nullptr, nullptr);
    return status;
  }
  CCryptResult plain(crypt_, kCryptDataDecrypted);
  uint32_t plainLength = 0;
  status = crypt_->DecryptData(stored, storedLength, plain.outPointer(), &plainLength);
  if (status) {
    logDebugReturnCode("CIPCTLV::GetAttribute", SOURCE_LOCATION, 'E', "IDataCrypt::DecryptData", status, nullptr,
                       nullptr);
    return status;
  }
  if (plainLength > *length) {
    if (plainLength > kTlvMaxValueLength) {
      logDebugMessage("CIPCTLV::GetAttribute", SOURCE_LOCATION, 'E', "unobfuscated value is greater 64K");
      return TLV_ERROR_MAX_VALUE_LEN_EXCEEDED;
    }
    *length = static_cast<uint16_t>(plainLength);
    return TLV_ERROR_INSUFFICIENT_BUFFER;
  }
  if (plainLength && !destination) return TLV_ERROR_NULL_POINTER;
  if (plainLength) std::memcpy(destination, plain.get(), plainLength);
  *length = static_cast<uint16_t>(plainLength);
  return 0;
}

int CIPCTLV::AddAttribute(uint16_t type, uint16_t value) {
  if (!crypt_) return CTLV::AddAttribute(type, value);
  // The value's two bytes in memory order, which is little-endian on every
  // processor this library is built for.
  uint8_t bytes[2];
  putLittleEndian16(bytes, value);
  return CIPCTLV::AddAttribute(type, sizeof bytes, bytes);
}

int CIPCTLV::AddAttribute(uint16_t type, uint16_t length, const uint8_t* value) {
  if (!crypt_) return CTLV::AddAttribute(type, length, value);
  // Refused as without a transform, before the transform reads the value.
  if (length && !value) return TLV_ERROR_INVALID_BUFFER;
  CCryptResult obfuscated(crypt_, kCryptDataEncrypted);
  uint32_t obfuscatedLength = 0;
  int status = crypt_->EncryptDataAlloc(value, length, obfuscated.outPointer(), &obfuscatedLength);
  if (status) {
    logDebugReturnCode("CIPCTLV::AddAttribute", SOURCE_LOCATION, 'E', "IDataCrypt::EncryptDataAlloc", status, nullptr,
                       nullptr);
    return status;
  }
  if (obfuscatedLength > kTlvMaxValueLength) {
    logDebugMessage("CIPCTLV::AddAttribute", SOURCE_LOCATION, 'E', "Obfuscated value is greater 64K");
    return TLV_ERROR_MAX_VALUE_LEN_EXCEEDED;
  }
  status = CTLV::AddAttribute(type, static_cast<uint16_t>(obfuscatedLength), obfuscated.get());
  if (status) {
    logDebugReturnCode("CIPCTLV::AddAttribute", SOURCE_LOCATION, 'E', "CTLV::AddAttribute", status, nullptr, nullptr);
  }
  return status;
}

int CIPCTLV::getIpcMessage(uint8_t** message) {
  *message = nullptr;
  uint32_t payloadSize = 0;
  int status = GetTLV(nullptr, &payloadSize);
  if (status && status != TLV_ERROR_INSUFFICIENT_BUFFER) {
    logDebugReturnCode("CIPCTLV::getIpcMessage", SOURCE_LOCATION, 'E', "CTLV::GetTLV", status, nullptr, nullptr);
    return status;
  }
  CScopedIpcMessage built;
  status = CIpcMessage::buildIpcMessage(payloadSize, messageId_, messageType_, *this, responseFlag_,
                                        built.outPointer());
  if (status) {
    logDebugReturnCode("CIPCTLV::getIpcMessage", SOURCE_LOCATION, 'E', "CIpcMessage::buildIpcMessage", status,
                       nullptr, nullptr);
    return status;
  }
  if (payloadSize) {
    status = GetTLV(built.get() + kIpcHeaderLength, &payloadSize);
    if (status) {
      logDebugReturnCode("CIPCTLV::getIpcMessage", SOURCE_LOCATION, 'E', "CTLV::GetTLV", status, nullptr, nullptr);
      return status;
    }
  }
  *message = built.release();
  return 0;
}

int CIPCTLV::accessorStatus(int status) { return status == TLV_ERROR_NO_MORE_DATA ? 0 : status; }

int CIPCTLV::addU32Attribute(uint16_t type, uint32_t value) {
  uint8_t bytes[4];
  putLittleEndian32(bytes, value);
  return accessorStatus(AddAttribute(type, sizeof bytes, bytes));
}

int CIPCTLV::getU32Attribute(uint16_t type, uint32_t* value, uint32_t* length) {
  *value = 0;
  uint8_t bytes[4] = {0, 0, 0, 0};
  uint32_t got = sizeof bytes;
  int status = GetAttributeByType(type, bytes, &got);
  if (status == 0) *value = getLittleEndian32(bytes);
  if (length) *length = status == 0 ? got : 0;
  return accessorStatus(status);
}

CAcknowledge::CAcknowledge(int* status, const CIpcResponseInfo& request) : CIPCTLV(status, request) {}

int CAcknowledge::setAckValue(uint32_t requestId) { return addU32Attribute(kAttributeAckValue, requestId); }

CIpcClosingTlv::CIpcClosingTlv(int* status)
    : CIPCTLV(status, kClosingMessage.id, kClosingMessage.type, kClosingMessage.requestResponseWord1) {}

CStateTlv::CStateTlv(int* status)
    : CIPCTLV(status, kStateMessage.id, kStateMessage.type, kStateMessage.requestResponseWord1) {}

CStateTlv::CStateTlv(int* status, const uint8_t* message) : CIPCTLV(status, message) {
  if (*status == 0 && (getMessageId() != kStateMessage.id || getMessageType() != kStateMessage.type)) {
    *status = TLV_ERROR_BAD_PARAMETER;
  }
}

int CStateTlv::setUserTunnelStateOnly() {
  const uint8_t one = 1;
  return accessorStatus(AddAttribute(kAttributeUserTunnelStateOnly, 1, &one));
}

int CStateTlv::getSessionState(uint32_t* state) {
  uint32_t length = 0;
  int status = getU32Attribute(kAttributeSessionState, state, &length);
  // A state attribute of no bytes reports no state, and only a reported
  // state may stop an installation: it counts as missing.
  if (status == 0 && length == 0) return TLV_ERROR_NO_ATTRIBUTE;
  return status;
}
