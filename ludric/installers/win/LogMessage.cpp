#include "LogMessage.h"

#include "AnsiCharacters.h"
#include "MsiRecord.h"

#include <windows.h>
#include <msiquery.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

// Drops a character whose last bytes the bound cut off.
void cutToWholeCharacters(char* line, const AnsiCharacters& characters) {
  line[characters.wholeLength(line, kMaxLogLine)] = '\0';
}

// The installer expands [...] and {...} in a record's template; escaping them
// makes it show the line exactly as formatted (paths often hold "{GUID}").
// The line is walked by characters: in a double-byte code page the trail
// byte of a character can have the value of a bracket.
std::string escapeTemplate(const char* line, const AnsiCharacters& characters) {
  std::string out;
  for (const char* p = line; *p;) {
    size_t bytes = characters.length(p);
    if (std::strchr("[]{}", *p)) {
      out += "[\\";
      out += *p;
      out += ']';
    } else {
      out.append(p, bytes);
    }
    p += bytes;
  }
  return out;
}

}  // namespace

void logMessage(MSIHANDLE installHandle, const char* format, ...) {
  char buffer[kMaxLogLine + 2];
  std::memset(buffer, 0, sizeof(buffer));
  va_list args;
  va_start(args, format);
  int written = std::vsnprintf(buffer, kMaxLogLine + 1, format, args);
  va_end(args);
  if (written < 0) {
    // A failed formatter may leave part of the line behind: send an empty one.
    std::memset(buffer, 0, sizeof(buffer));
  }
  // Some C runtimes fill the whole bound without a terminator when they cut.
  buffer[kMaxLogLine] = '\0';
  AnsiCharacters characters;
  if (written > static_cast<int>(kMaxLogLine)) cutToWholeCharacters(buffer, characters);

  if (installHandle == 0) {
    OutputDebugStringA(buffer);
    return;
  }
  try {
    MsiRecord record(1);
    if (!record) return;
    MsiRecordSetStringA(record.get(), 0, escapeTemplate(buffer, characters).c_str());
    MsiProcessMessage(installHandle, INSTALLMESSAGE_INFO, record.get());
  } catch (const std::bad_alloc&) {
    // Out of memory for the escaped copy: the line is lost like any undeliverable one.
  }
}
