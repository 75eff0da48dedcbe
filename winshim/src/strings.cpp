// Ordinal string comparison. Ignoring case folds with the simple uppercase
// mapping of the letters this project's paths can hold: ASCII and Latin-1.
#include "shim.h"

#include <cwchar>

namespace {

wchar_t upper(wchar_t c) {
  if (c >= L'a' && c <= L'z') return static_cast<wchar_t>(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<wchar_t>(c - 0x20);
  if (c == 0xFF) return static_cast<wchar_t>(0x178);
  return c;
}

}  // namespace

extern "C" int WINAPI CompareStringOrdinal(LPCWSTR string1, int count1, LPCWSTR string2, int count2,
                                           BOOL ignoreCase) {
  if (auto error = shim::fault("CompareStringOrdinal")) {
    SetLastError(*error);
    return 0;
  }
  if (!string1 || !string2 || (ignoreCase != FALSE && ignoreCase != TRUE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t length1 = count1 < 0 ? std::wcslen(string1) : static_cast<size_t>(count1);
  size_t length2 = count2 < 0 ? std::wcslen(string2) : static_cast<size_t>(count2);
  for (size_t i = 0; i < length1 && i < length2; ++i) {
    wchar_t a = ignoreCase ? upper(string1[i]) : string1[i];
    wchar_t b = ignoreCase ? upper(string2[i]) : string2[i];
    if (a != b) return a < b ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
  }
  if (length1 == length2) return CSTR_EQUAL;
  return length1 < length2 ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
}
