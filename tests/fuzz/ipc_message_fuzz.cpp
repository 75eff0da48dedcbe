// Received IPC bytes, framed as the transport frames them, through every
// parser and getter, re-serialised and freed; a payload that parses as a
// TLV list must serialise back to the same bytes.
#include "vpn/Common/IPC/IPCMessage.h"
#include "vpn/Common/TLV/IPCTLV.h"
#include "vpn/Common/TLV/MessageTypeBitmapTlv.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void reserialise(CIPCTLV& message) {
  uint8_t* wire = nullptr;
  if (message.getIpcMessage(&wire) == 0 && !wire) std::abort();
  CIpcMessage::destroyIpcMessage(wire);
}

void readEveryAttribute(CTLV& list) {
  uint32_t index = 0;
  uint16_t type = 0;
  while (list.GetAttributeType(index, &type) == 0) {
    uint16_t length = 0;
    const uint8_t* view = nullptr;
    uint16_t value = 0;
    list.GetAttribute(index, &type, &length, &view);
    list.GetAttribute(index, &type, &value);
    if (list.GetNextIndex(&index)) break;
  }
}

void parseAll(const uint8_t* message) {
  int status = 0;
  {
    CIPCTLV plain(&status, message);
    readEveryAttribute(plain);
    reserialise(plain);
  }
  {
    CMessageTypeBitmapTlv bitmap(&status, message);
    uint32_t number = 0;
    std::string name;
    bool notification = false;
    bitmap.GetMessageTypeBitmap(&number);
    bitmap.GetApplicationName(&name);
    bitmap.GetNotificationFlag(&notification);
    bitmap.GetActiveClientPolicy(&number);
    bitmap.GetNumSameAppRegistration(&number);
    reserialise(bitmap);
  }
  {
    CStateTlv state(&status, message);
    uint32_t number = 0;
    state.getSessionState(&number);
    reserialise(state);
  }
}

void checkRoundTrip(const uint8_t* payload, uint32_t length) {
  CTLV list;
  if (list.SetTLV(payload, length) != 0) return;
  std::vector<uint8_t> out(length);
  uint32_t written = length;
  if (list.GetTLV(out.data(), &written) != 0 || written != length || !std::equal(out.begin(), out.end(), payload)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kIpcHeaderLength) return 0;
  uint32_t total = CIpcMessage::getMessageSize(data);
  if (total > kIpcMaxLength || total > size) return 0;

  if (total > kIpcHeaderLength) {
    CScopedIpcMessage received;
    if (CIpcMessage::buildIpcMessage(data, total, received.outPointer()) != 0) std::abort();
    std::memcpy(received.get() + kIpcHeaderLength, data + kIpcHeaderLength, total - kIpcHeaderLength);
    parseAll(received.get());
  } else {
    uint8_t header[kIpcHeaderLength];
    std::memcpy(header, data, sizeof header);
    parseAll(header);
  }

  checkRoundTrip(data + CIpcMessage::getHeaderLength(data), CIpcMessage::getPayloadLength(data));
  return 0;
}
