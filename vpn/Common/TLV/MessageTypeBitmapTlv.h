// The message-type message (id 0, type 5): which message types an
// application asks for or is granted, with the details of its registration.
#pragma once

#include "vpn/Common/TLV/IPCTLV.h"

#include <cstdint>
#include <string>

class CMessageTypeBitmapTlv : public CIPCTLV {
 public:
  // A request carrying `bitmap` in attribute 1.
  CMessageTypeBitmapTlv(int* status, uint32_t bitmap);
  // A received message; one that is not id 0, type 5 gives TLV_ERROR_BAD_PARAMETER (not logged).
  CMessageTypeBitmapTlv(int* status, const uint8_t* message);

  // Absent attributes give TLV_ERROR_NO_ATTRIBUTE; each caller decides
  // whether that is a failure.
  int GetMessageTypeBitmap(uint32_t* bitmap);
  // The name and its NUL; a name of 65535 characters or more gives
  // TLV_ERROR_MAX_VALUE_LEN_EXCEEDED.
  int SetApplicationName(const std::string& name);
  // The text up to the first NUL; the value's last byte counts as a NUL.
  int GetApplicationName(std::string* name);
  int SetNotificationFlag(bool notification);
  int GetNotificationFlag(bool* notification);
  int SetPID(uint32_t processId);
  int SetAppOperatingMode();
  int SetActiveClientPolicy(uint32_t policy);
  int GetActiveClientPolicy(uint32_t* policy);
  int SetNumSameAppRegistration(uint32_t count);
  int GetNumSameAppRegistration(uint32_t* count);
};
