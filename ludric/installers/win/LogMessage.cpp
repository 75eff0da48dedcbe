#include "LogMessage.h"

#include "AnsiCharacters.h"
#include "LogFormatter.h"
#include "MsiRecord.h"

#include <windows.h>
#include <msiquery.h>

#include <cstdarg>
#include <cstring>
#include <new>
#include <string>

namespace {

// The finished line in UTF-16, read in the code page it was made in: the
// installer reads narrow text in the system's code page, which may differ
// from the thread's. Empty when it cannot be read.
std::wstring wideLine(const char* line) {
  int length = static_cast<int>(std::strlen(line));
  if (length == 0) return {};
  int units = MultiByteToWideChar(CP_THREAD_ACP, 0, line, length, nullptr, 0);
  if (units <= 0) return {};
  std::wstring wide(static_cast<size_t>(units), L'\0');
  if (MultiByteToWideChar(CP_THREAD_ACP, 0, line, length, wide.data(), units) != units) return {};
  return wide;
}

// The installer expands [...] and {...} in a record's template; escaping them
// makes it show the line exactly as formatted (paths often hold "{GUID}").
// Escaped in UTF-16, where a bracket is a bracket in every code page.
std::wstring escapeTemplate(const std::wstring& line) {
  std::wstring out;
  for (wchar_t c : line) {
    if (c == L'[' || c == L']' || c == L'{' || c == L'}') {
      out += L"[\\";
      out += c;
      out += L']';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

void logMessage(MSIHANDLE installHandle, const char* format, ...) {
  char buffer[kMaxLogLine + 2];
  std::memset(buffer, 0, sizeof(buffer));
  va_list args;
  va_start(args, format);
  int written = logVsnprintf(buffer, kMaxLogLine + 1, format, args);
  va_end(args);
  if (written < 0) {
    // A failed formatter may leave part of the line behind: send an empty one.
    std::memset(buffer, 0, sizeof(buffer));
  }
  // Drops a character whose last bytes the bound cut off.
  if (written > static_cast<int>(kMaxLogLine)) buffer[AnsiCharacters().wholeLength(buffer, kMaxLogLine)] = '\0';

  if (installHandle == 0) {
    OutputDebugStringA(buffer);
    return;
  }
  try {
    std::wstring line = wideLine(buffer);
    // A line that cannot be read back is lost like any undeliverable one.
    if (line.empty() && buffer[0] != '\0') return;
    MsiRecord record(1);
    if (!record) return;
    MsiRecordSetStringW(record.get(), 0, escapeTemplate(line).c_str());
    MsiProcessMessage(installHandle, INSTALLMESSAGE_INFO, record.get());
  } catch (const std::bad_alloc&) {
    // Out of memory for the wide copy: the line is lost like any undeliverable one.
  }
}
