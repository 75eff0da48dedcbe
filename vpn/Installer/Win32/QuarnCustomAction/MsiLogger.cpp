#include <windows.h>
#include <msiquery.h>

#include "vpn/Installer/Win32/QuarnCustomAction/MsiLogger.h"

#include "logging/AnsiCharacters.h"
#include "logging/DebugLog.h"
#include "logging/ErrorNames.h"
#include "vpn/Installer/Win32/QuarnCustomAction/MsiRecordHandle.h"

#include <cstring>

namespace {

constexpr uint32_t kMaxLineCharacters = kLogLineSize - 1;

// Each character may grow to four ("[\[]"), plus the zero.
thread_local char tEscapedLine[4 * kMaxLineCharacters + 1];

// The installer expands [...] and {...} in a record's template; escaping them
// makes it show the line exactly as formatted (paths often hold "{GUID}" or
// brackets). The line is cut at the length of a finished line first, and
// walked by characters: in a double-byte code page the trail byte of a
// character can have the value of a bracket.
const char* escapeTemplate(const char* text) {
  CAnsiCharacters characters;
  uint32_t length = characters.wholeLength(text, kMaxLineCharacters);
  char* out = tEscapedLine;
  for (uint32_t i = 0; i < length;) {
    uint32_t bytes = characters.length(text + i);
    char c = text[i];
    if (c == '[' || c == ']' || c == '{' || c == '}') {
      *out++ = '[';
      *out++ = '\\';
      *out++ = c;
      *out++ = ']';
    } else {
      std::memcpy(out, text + i, bytes);
      out += bytes;
    }
    i += bytes;
  }
  *out = '\0';
  return tEscapedLine;
}

}  // namespace

int CMsiLogger::log(uint32_t, const char* text, const char*, uint32_t, int) {
  if (!text) return GLOBAL_ERROR_BAD_PARAMETER;
  if (installHandle_ == 0) return GLOBAL_ERROR_NOT_INITIALIZED;
  MsiRecordHandle record(MsiCreateRecord(1));
  if (!record) return 0;
  MsiRecordSetStringA(record.get(), 0, escapeTemplate(text));
  // The installer's answer changes nothing for the caller.
  MsiProcessMessage(installHandle_, INSTALLMESSAGE_INFO, record.get());
  return 0;
}
