// Attributes in type-length-value form, the payload of every IPC message.
// Wire form, type and length words big-endian:
//   long:  type (bit 15 clear) | value length n | n value bytes   (4 + n bytes)
//   short: type | 0x8000       | 16-bit value                     (4 bytes)
// Attributes follow each other without count, padding or terminator.
// Value buffers hold outside data: they are wiped before they are freed.
#pragma once

#include <cstdint>

// Types are 15-bit: bit 15 of the first word marks the short form.
constexpr uint16_t kTlvMaxType = 0x7FFF;
// The length field is 16 bits wide.
constexpr uint32_t kTlvMaxValueLength = 0xFFFF;

// One attribute.
class CSingleTLV {
 public:
  CSingleTLV() = default;
  ~CSingleTLV() { Clear(); }
  CSingleTLV(const CSingleTLV&) = delete;
  CSingleTLV& operator=(const CSingleTLV&) = delete;

  // A long attribute holding a copy of `length` bytes of `data`. A type above
  // 0x7FFF gives TLV_ERROR_INVALID_TYPE, a non-zero length with null data
  // TLV_ERROR_INVALID_BUFFER; on any failure the attribute is untouched.
  int SetLongValue(uint16_t type, uint16_t length, const uint8_t* data);
  // A short attribute; a type above 0x7FFF gives TLV_ERROR_INVALID_TYPE.
  int SetShortValue(uint16_t type, uint16_t value);

  uint16_t GetType() const { return type_; }
  // The stored bytes, not copied (null for length 0); TLV_ERROR_NOT_TLV_FIELD
  // for a short attribute.
  int GetValueView(uint16_t* type, uint16_t* length, const uint8_t** value) const;
  // Copies the value when *length is large enough; otherwise writes the needed
  // length back and answers TLV_ERROR_INSUFFICIENT_BUFFER.
  int CopyValue(uint16_t* type, uint16_t* length, uint8_t* destination) const;
  // TLV_ERROR_NOT_TV_FIELD for a long attribute.
  int GetShortValue(uint16_t* type, uint16_t* value) const;
  // Bytes of the wire form: 4, or 4 + value length.
  uint32_t GetSize() const;

  // Writes the wire form; *length in: room, out: bytes written (or needed).
  int Serialize(uint8_t* destination, uint32_t* length) const;
  // Reads one attribute from at most *available bytes; out: bytes consumed.
  // Nothing is read or allocated beyond what the source holds.
  int Parse(const uint8_t* source, uint32_t* available);

  // Wipes and frees the value; type, form and length back to zero.
  void Clear();

 private:
  uint8_t* value_ = nullptr;  // long form with a length above 0 only
  uint16_t type_ = 0;
  bool short_ = false;
  uint16_t lengthOrValue_ = 0;  // value length (long form) or the value (short form)
};

// An ordered list of attributes. Lookups take the first match in list order.
// A failed SetTLV leaves the list empty, a failed add leaves it unchanged.
class CTLV {
 public:
  CTLV() = default;
  virtual ~CTLV();
  CTLV(const CTLV&) = delete;
  CTLV& operator=(const CTLV&) = delete;

  // By index, in the forms of CSingleTLV; an index at or past the end gives
  // TLV_ERROR_NO_MORE_DATA.
  virtual int GetAttribute(uint32_t index, uint16_t* type, uint16_t* length, const uint8_t** value);  // view
  virtual int GetAttribute(uint32_t index, uint16_t* type, uint16_t* value);                         // short
  virtual int GetAttribute(uint32_t index, uint16_t* type, uint16_t* length, uint8_t* destination);   // copy
  // Appends; an attribute of the same type already in the list stays.
  virtual int AddAttribute(uint16_t type, uint16_t value);                             // short
  virtual int AddAttribute(uint16_t type, uint16_t length, const uint8_t* value);      // long

  // The first attribute of `type` through the copy form above (an override
  // applies). The low 16 bits of *length are the destination size; it
  // receives the value length or the needed length. None of that type gives
  // TLV_ERROR_NO_ATTRIBUTE with *length as it was.
  int GetAttributeByType(uint16_t type, uint8_t* destination, uint32_t* length);
  // The first attribute of `type` through the short form above.
  int GetAttributeByType(uint16_t type, uint16_t* value);

  int GetAttributeType(uint32_t index, uint16_t* type) const;
  // Moves to the next index; TLV_ERROR_NO_MORE_DATA when it is past the end.
  int GetNextIndex(uint32_t* index) const;

  // Replaces the list by the attributes of a payload. A null payload gives
  // TLV_ERROR_INVALID_BUFFER with the list as it was; any malformed attribute
  // gives TLV_ERROR_INVALID_BUFFER and an empty list.
  int SetTLV(const uint8_t* payload, uint32_t length);
  // Serialises the list; *length in: room, out: bytes written. A null
  // destination with length 0 is the size query (TLV_ERROR_INSUFFICIENT_BUFFER
  // with the size, unless the list is empty).
  int GetTLV(uint8_t* destination, uint32_t* length) const;

  void Clear();

 private:
  struct Node {
    CSingleTLV attribute;
    Node* next = nullptr;
  };

  const CSingleTLV* find(uint32_t index) const;
  // Index of the first attribute of `type`, or false.
  bool indexOfType(uint16_t type, uint32_t* index) const;
  void append(Node* node);

  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  uint32_t count_ = 0;
};
