#include <windows.h>
#include <msiquery.h>

#include "vpn/Installer/Win32/QuarnCustomAction/MsiLogger.h"

#include "logging/AnsiCharacters.h"
#include "logging/DebugLog.h"
#include "logging/ErrorNames.h"
#include "vpn/Installer/Win32/QuarnCustomAction/MsiRecordHandle.h"

#include <cstddef>

namespace {

constexpr uint32_t kMaxLineCharacters = kLogLineSize - 1;
// A byte of the line becomes one UTF-16 unit at most, and each unit may
// grow to four ("[\[]"); plus the zero. The escape checks every write
// against this one bound.
constexpr size_t kEscapedLineUnits = 4 * kMaxLineCharacters + 1;

thread_local WCHAR tWideLine[kMaxLineCharacters];
thread_local WCHAR tEscapedLine[kEscapedLineUnits];

bool isTemplateCharacter(WCHAR c) { return c == L'[' || c == L']' || c == L'{' || c == L'}'; }

// The installer expands [...] and {...} in a record's template; escaping them
// makes it show the line exactly as formatted (paths often hold "{GUID}" or
// brackets). Escaped in UTF-16, where a bracket is a bracket in every code
// page. Writes whole escapes only, within `capacity` units and the zero.
void escapeTemplate(const WCHAR* line, size_t length, WCHAR* out, size_t capacity) {
  size_t used = 0;
  for (size_t i = 0; i < length; ++i) {
    size_t needed = isTemplateCharacter(line[i]) ? 4 : 1;
    if (used + needed >= capacity) break;
    if (needed == 4) {
      out[used++] = L'[';
      out[used++] = L'\\';
      out[used++] = line[i];
      out[used++] = L']';
    } else {
      out[used++] = line[i];
    }
  }
  out[used] = L'\0';
}

}  // namespace

int CMsiLogger::log(uint32_t, const char* text, const char*, uint32_t, int) {
  if (!text) return GLOBAL_ERROR_BAD_PARAMETER;
  if (installHandle_ == 0) return GLOBAL_ERROR_NOT_INITIALIZED;
  // The line, cut at the length of a finished line by whole characters, goes
  // to the installer in UTF-16, read in the code page it was made in: the
  // installer reads narrow text in the system's code page, which may differ
  // from the thread's.
  int length = static_cast<int>(CAnsiCharacters().wholeLength(text, kMaxLineCharacters));
  int units = 0;
  if (length > 0) {
    units = MultiByteToWideChar(CP_THREAD_ACP, 0, text, length, tWideLine, static_cast<int>(kMaxLineCharacters));
    if (units <= 0) {
      DWORD error = GetLastError();
      return static_cast<int>(error != ERROR_SUCCESS ? error : ERROR_NO_UNICODE_TRANSLATION);
    }
  }
  escapeTemplate(tWideLine, static_cast<size_t>(units), tEscapedLine, kEscapedLineUnits);
  MsiRecordHandle record(MsiCreateRecord(1));
  if (!record) return 0;
  MsiRecordSetStringW(record.get(), 0, tEscapedLine);
  // The installer's answer changes nothing for the caller.
  MsiProcessMessage(installHandle_, INSTALLMESSAGE_INFO, record.get());
  return 0;
}
