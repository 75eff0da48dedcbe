#include <windows.h>

#include "vpn/Common/TLV/MessageTypeBitmapTlv.h"

#include "logging/DebugLog.h"
#include "logging/ErrorNames.h"
#include "vpn/Common/TLV/IpcMessageTable.h"

namespace {

// Scratch room for a received name: outside data, wiped before it is freed.
class CWipedHeapBuffer {
 public:
  explicit CWipedHeapBuffer(uint32_t size)
      : size_(size), bytes_(static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size))) {}
  ~CWipedHeapBuffer() {
    if (!bytes_) return;
    SecureZeroMemory(bytes_, size_);
    HeapFree(GetProcessHeap(), 0, bytes_);
  }
  CWipedHeapBuffer(const CWipedHeapBuffer&) = delete;
  CWipedHeapBuffer& operator=(const CWipedHeapBuffer&) = delete;

  uint8_t* get() const { return bytes_; }

 private:
  uint32_t size_;
  uint8_t* bytes_;
};

}  // namespace

CMessageTypeBitmapTlv::CMessageTypeBitmapTlv(int* status, uint32_t bitmap)
    : CIPCTLV(status, kMessageTypeBitmapMessage.id, kMessageTypeBitmapMessage.type,
              kMessageTypeBitmapMessage.requestResponseWord1) {
  *status = addU32Attribute(kAttributeMessageTypeBitmap, bitmap);
  if (*status) {
    logDebugReturnCode("CMessageTypeBitmapTlv::CMessageTypeBitmapTlv", SOURCE_LOCATION, 'E', "CIPCTLV::AddAttribute",
                       *status, nullptr, nullptr);
  }
}

CMessageTypeBitmapTlv::CMessageTypeBitmapTlv(int* status, const uint8_t* message) : CIPCTLV(status, message) {
  if (*status == 0 &&
      (getMessageId() != kMessageTypeBitmapMessage.id || getMessageType() != kMessageTypeBitmapMessage.type)) {
    *status = TLV_ERROR_BAD_PARAMETER;
  }
}

int CMessageTypeBitmapTlv::GetMessageTypeBitmap(uint32_t* bitmap) {
  return getU32Attribute(kAttributeMessageTypeBitmap, bitmap);
}

int CMessageTypeBitmapTlv::SetApplicationName(const std::string& name) {
  // The value holds the NUL too and its length must fit the 16-bit field.
  if (name.size() >= kTlvMaxValueLength) return TLV_ERROR_MAX_VALUE_LEN_EXCEEDED;
  return accessorStatus(AddAttribute(kAttributeApplicationName, static_cast<uint16_t>(name.size() + 1),
                                     reinterpret_cast<const uint8_t*>(name.c_str())));
}

int CMessageTypeBitmapTlv::GetApplicationName(std::string* name) {
  name->clear();
  uint32_t length = 0;
  int status = GetAttributeByType(kAttributeApplicationName, nullptr, &length);
  if (status != TLV_ERROR_INSUFFICIENT_BUFFER) return accessorStatus(status);

  CWipedHeapBuffer scratch(length);
  if (!scratch.get()) return TLV_ERROR_MEMALLOC_FAILED;
  status = GetAttributeByType(kAttributeApplicationName, scratch.get(), &length);
  if (status == 0 && length > 0) {
    // A peer's value need not end in a NUL.
    scratch.get()[length - 1] = '\0';
    name->assign(reinterpret_cast<const char*>(scratch.get()));
  }
  return accessorStatus(status);
}

int CMessageTypeBitmapTlv::SetNotificationFlag(bool notification) {
  return accessorStatus(AddAttribute(kAttributeNotificationFlag, static_cast<uint16_t>(notification ? 1 : 0)));
}

int CMessageTypeBitmapTlv::GetNotificationFlag(bool* notification) {
  *notification = false;
  uint16_t value = 0;
  int status = GetAttributeByType(kAttributeNotificationFlag, &value);
  if (status == 0) *notification = value != 0;
  return accessorStatus(status);
}

int CMessageTypeBitmapTlv::SetPID(uint32_t processId) { return addU32Attribute(kAttributeProcessId, processId); }

int CMessageTypeBitmapTlv::SetAppOperatingMode() { return addU32Attribute(kAttributeAppOperatingMode, 0); }

int CMessageTypeBitmapTlv::SetActiveClientPolicy(uint32_t policy) {
  return addU32Attribute(kAttributeActiveClientPolicy, policy);
}

int CMessageTypeBitmapTlv::GetActiveClientPolicy(uint32_t* policy) {
  return getU32Attribute(kAttributeActiveClientPolicy, policy);
}

int CMessageTypeBitmapTlv::SetNumSameAppRegistration(uint32_t count) {
  return addU32Attribute(kAttributeNumSameAppRegistration, count);
}

int CMessageTypeBitmapTlv::GetNumSameAppRegistration(uint32_t* count) {
  return getU32Attribute(kAttributeNumSameAppRegistration, count);
}
