#include <windows.h>

#include "vpn/Common/TLV/TLV.h"

#include "logging/DebugLog.h"
#include "logging/ErrorNames.h"
#include "vpn/Common/Utility/ByteOrder.h"

#include <cstring>
#include <new>

namespace {

constexpr uint16_t kShortFormBit = 0x8000;
constexpr uint32_t kTlvHeaderSize = 4;

}  // namespace

int CSingleTLV::SetLongValue(uint16_t type, uint16_t length, const uint8_t* data) {
  if (type > kTlvMaxType) return TLV_ERROR_INVALID_TYPE;
  if (length && !data) return TLV_ERROR_INVALID_BUFFER;
  uint8_t* copy = nullptr;
  if (length) {
    copy = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, length));
    if (!copy) return TLV_ERROR_MEMALLOC_FAILED;
    std::memcpy(copy, data, length);
  }
  Clear();
  value_ = copy;
  type_ = type;
  lengthOrValue_ = length;
  return 0;
}

int CSingleTLV::SetShortValue(uint16_t type, uint16_t value) {
  if (type > kTlvMaxType) return TLV_ERROR_INVALID_TYPE;
  Clear();
  type_ = type;
  short_ = true;
  lengthOrValue_ = value;
  return 0;
}

int CSingleTLV::GetValueView(uint16_t* type, uint16_t* length, const uint8_t** value) const {
  if (short_) return TLV_ERROR_NOT_TLV_FIELD;
  *type = type_;
  *length = lengthOrValue_;
  *value = value_;
  return 0;
}

int CSingleTLV::CopyValue(uint16_t* type, uint16_t* length, uint8_t* destination) const {
  if (short_) return TLV_ERROR_NOT_TLV_FIELD;
  if (*length < lengthOrValue_) {
    *length = lengthOrValue_;
    return TLV_ERROR_INSUFFICIENT_BUFFER;
  }
  if (lengthOrValue_ && !destination) return TLV_ERROR_NULL_POINTER;
  *type = type_;
  *length = lengthOrValue_;
  if (lengthOrValue_) std::memcpy(destination, value_, lengthOrValue_);
  return 0;
}

int CSingleTLV::GetShortValue(uint16_t* type, uint16_t* value) const {
  if (!short_) return TLV_ERROR_NOT_TV_FIELD;
  *type = type_;
  *value = lengthOrValue_;
  return 0;
}

uint32_t CSingleTLV::GetSize() const { return short_ ? kTlvHeaderSize : kTlvHeaderSize + lengthOrValue_; }

int CSingleTLV::Serialize(uint8_t* destination, uint32_t* length) const {
  uint32_t size = GetSize();
  if (*length < size) {
    *length = size;
    return TLV_ERROR_INSUFFICIENT_BUFFER;
  }
  putBigEndian16(destination, short_ ? static_cast<uint16_t>(type_ | kShortFormBit) : type_);
  putBigEndian16(destination + 2, lengthOrValue_);
  if (!short_ && lengthOrValue_) std::memcpy(destination + kTlvHeaderSize, value_, lengthOrValue_);
  *length = size;
  return 0;
}

int CSingleTLV::Parse(const uint8_t* source, uint32_t* available) {
  Clear();
  if (!source || *available < 2) return TLV_ERROR_INVALID_BUFFER;
  uint16_t first = getBigEndian16(source);
  if (*available < kTlvHeaderSize) return TLV_ERROR_INVALID_BUFFER;
  uint16_t second = getBigEndian16(source + 2);
  uint16_t type = static_cast<uint16_t>(first & ~kShortFormBit);
  if (first & kShortFormBit) {
    SetShortValue(type, second);  // cannot fail: the type has 15 bits
    *available = kTlvHeaderSize;
    return 0;
  }
  if (second > *available - kTlvHeaderSize) return TLV_ERROR_INVALID_BUFFER;
  int status = SetLongValue(type, second, source + kTlvHeaderSize);
  if (status) return status;
  *available = kTlvHeaderSize + second;
  return 0;
}

void CSingleTLV::Clear() {
  if (value_) {
    SecureZeroMemory(value_, lengthOrValue_);
    HeapFree(GetProcessHeap(), 0, value_);
    value_ = nullptr;
  }
  type_ = 0;
  short_ = false;
  lengthOrValue_ = 0;
}

CTLV::~CTLV() { Clear(); }

const CSingleTLV* CTLV::find(uint32_t index) const {
  Node* node = head_;
  for (uint32_t i = 0; node && i < index; ++i) node = node->next;
  return node ? &node->attribute : nullptr;
}

bool CTLV::indexOfType(uint16_t type, uint32_t* index) const {
  uint32_t i = 0;
  for (Node* node = head_; node; node = node->next, ++i) {
    if (node->attribute.GetType() == type) {
      *index = i;
      return true;
    }
  }
  return false;
}

void CTLV::append(Node* node) {
  if (tail_) {
    tail_->next = node;
  } else {
    head_ = node;
  }
  tail_ = node;
  ++count_;
}

int CTLV::GetAttribute(uint32_t index, uint16_t* type, uint16_t* length, const uint8_t** value) {
  const CSingleTLV* attribute = find(index);
  return attribute ? attribute->GetValueView(type, length, value) : TLV_ERROR_NO_MORE_DATA;
}

int CTLV::GetAttribute(uint32_t index, uint16_t* type, uint16_t* value) {
  const CSingleTLV* attribute = find(index);
  return attribute ? attribute->GetShortValue(type, value) : TLV_ERROR_NO_MORE_DATA;
}

int CTLV::GetAttribute(uint32_t index, uint16_t* type, uint16_t* length, uint8_t* destination) {
  const CSingleTLV* attribute = find(index);
  return attribute ? attribute->CopyValue(type, length, destination) : TLV_ERROR_NO_MORE_DATA;
}

int CTLV::AddAttribute(uint16_t type, uint16_t value) {
  Node* node = new (std::nothrow) Node;
  if (!node) return TLV_ERROR_MEMALLOC_FAILED;
  int status = node->attribute.SetShortValue(type, value);
  if (status) {
    delete node;
    return status;
  }
  append(node);
  return 0;
}

int CTLV::AddAttribute(uint16_t type, uint16_t length, const uint8_t* value) {
  Node* node = new (std::nothrow) Node;
  if (!node) return TLV_ERROR_MEMALLOC_FAILED;
  int status = node->attribute.SetLongValue(type, length, value);
  if (status) {
    delete node;
    return status;
  }
  append(node);
  return 0;
}

int CTLV::GetAttributeByType(uint16_t type, uint8_t* destination, uint32_t* length) {
  uint32_t index = 0;
  if (!indexOfType(type, &index)) return TLV_ERROR_NO_ATTRIBUTE;
  uint16_t foundType = 0;
  uint16_t size = static_cast<uint16_t>(*length & 0xFFFF);
  int status = GetAttribute(index, &foundType, &size, destination);
  if (status == 0 || status == TLV_ERROR_INSUFFICIENT_BUFFER) *length = size;
  return status;
}

int CTLV::GetAttributeByType(uint16_t type, uint16_t* value) {
  uint32_t index = 0;
  if (!indexOfType(type, &index)) return TLV_ERROR_NO_ATTRIBUTE;
  uint16_t foundType = 0;
  return GetAttribute(index, &foundType, value);
}

int CTLV::GetAttributeType(uint32_t index, uint16_t* type) const {
  const CSingleTLV* attribute = find(index);
  if (!attribute) return TLV_ERROR_NO_MORE_DATA;
  *type = attribute->GetType();
  return 0;
}

int CTLV::GetNextIndex(uint32_t* index) const {
  ++*index;
  return *index < count_ ? 0 : TLV_ERROR_NO_MORE_DATA;
}

int CTLV::SetTLV(const uint8_t* payload, uint32_t length) {
  if (!payload) return TLV_ERROR_INVALID_BUFFER;
  Clear();
  uint32_t position = 0;
  while (position < length) {
    Node* node = new (std::nothrow) Node;
    if (!node) {
      Clear();
      return TLV_ERROR_MEMALLOC_FAILED;
    }
    uint32_t consumed = length - position;
    int status = node->attribute.Parse(payload + position, &consumed);
    if (status) {
      delete node;
      Clear();
      return status;
    }
    append(node);
    position += consumed;
  }
  return 0;
}

int CTLV::GetTLV(uint8_t* destination, uint32_t* length) const {
  if (!destination && *length) {
    logDebugMessage("CTLV::GetTLV", SOURCE_LOCATION, 'E', "NULL buffer passed with non-zero buffer length");
    return TLV_ERROR_BAD_PARAMETER;
  }
  uint32_t total = 0;
  for (Node* node = head_; node; node = node->next) total += node->attribute.GetSize();
  if (*length < total) {
    *length = total;
    return TLV_ERROR_INSUFFICIENT_BUFFER;
  }
  uint32_t written = 0;
  for (Node* node = head_; node; node = node->next) {
    uint32_t room = total - written;
    node->attribute.Serialize(destination + written, &room);  // cannot fail: the room was counted above
    written += room;
  }
  *length = written;
  return 0;
}

void CTLV::Clear() {
  while (head_) {
    Node* next = head_->next;
    delete head_;
    head_ = next;
  }
  tail_ = nullptr;
  count_ = 0;
}
