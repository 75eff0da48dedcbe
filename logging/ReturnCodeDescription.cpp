/*
 * Finds a text for a status code, choosing the source by the code's high bits. Product codes are
 * looked up in the error name table of LoggingState, wininet and winhttp codes in the modules that
 * a logger scope loaded, and other nonzero codes in the system's messages. Texts from
 * FormatMessageW are narrowed into one buffer per thread, which describeReturnCode and
 * systemMessageText share, so a call to either may overwrite what the other returned.
 */
#include <windows.h>

#include "logging/ReturnCodeDescription.h"

#include "logging/DebugLog.h"
#include "logging/LoggingState.h"
#include "vpn/Common/Utility/Win/NarrowText.h"

#include <cstdint>

namespace {

constexpr uint32_t kWininetBits = 0x00FD0000u;
constexpr uint32_t kWinhttpBits = 0x00FC0000u;
// A system text longer than a finished line cannot appear in full anyway.
constexpr int kMaxSystemTextUnits = static_cast<int>(kLogLineSize - 1);

// Up to three bytes per UTF-16 unit in any ANSI code page Windows offers
// (UTF-8 included), and a zero.
thread_local char tSystemText[3 * kMaxSystemTextUnits + 2];

// Frees a buffer that FormatMessageW allocated.
class SystemText {
 public:
  SystemText() = default;
  ~SystemText() {
    if (text_) LocalFree(text_);
  }
  SystemText(const SystemText&) = delete;
  SystemText& operator=(const SystemText&) = delete;

  // For a single allocation: a second one through this pointer would overwrite the first buffer's
  // address and leak it.
  LPWSTR* out() { return &text_; }
  LPCWSTR get() const { return text_; }

 private:
  LPWSTR text_ = nullptr;
};

// Moves the caller's text into the description and empties `extra`, so the same text is not handed
// back twice.
const char* withoutCode(bool hasFormat, const char*& extra) {
  if (!hasFormat) return "unknown";
  const char* description = extra;
  extra = "";
  return description;
}

const char* productDescription(uint32_t code) {
  const ErrorNameRow* table = loggingState().errorNames.load();
  uint32_t rows = loggingState().errorNameRows.load();
  // Bits 16 to 23 choose the row and the low 16 bits the name in it. An index past the end, or one
  // with a null name, falls back to the row's last name: with 5 names, index 9 gives names[4].
  uint32_t rowNumber = (code >> 16) & 0xFF;
  uint32_t index = code & 0xFFFF;
  if (!table || rowNumber >= rows) return "unknown";
  const ErrorNameRow& row = table[rowNumber];
  if (row.count == 0 || !row.names) return "unknown";
  if (index < row.count && row.names[index]) return row.names[index];
  return row.names[row.count - 1] ? row.names[row.count - 1] : "unknown";
}

enum class TextResult { Found, Missing, NotConverted };

// The message text of `number` from a module's table or the system's, in the
// thread's ANSI code page, kept as returned (line break included).
TextResult messageText(bool fromModule, HMODULE module, DWORD number) {
  SystemText text;
  // Inserts are ignored because no arguments are passed; placeholders such as %1 stay in the text.
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                (fromModule ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
  DWORD length = FormatMessageW(flags, fromModule ? module : nullptr, number, 0,
                                reinterpret_cast<LPWSTR>(text.out()), 0, nullptr);
  if (length == 0 || !text.get()) return TextResult::Missing;
  int units = length > static_cast<DWORD>(kMaxSystemTextUnits) ? kMaxSystemTextUnits : static_cast<int>(length);
  // One byte is held back for the zero written below.
  int bytes = narrowInto(text.get(), units, tSystemText, static_cast<int>(sizeof(tSystemText) - 1));
  if (bytes <= 0) return TextResult::NotConverted;
  tSystemText[bytes] = '\0';
  return TextResult::Found;
}

}  // namespace

const char* describeReturnCode(int code, bool hasFormat, const char*& extra, int& shownCode) {
  uint32_t value = static_cast<uint32_t>(code);
  shownCode = code;
  if (value == 0) return withoutCode(hasFormat, extra);
  if ((value & kProductCodeBits) == kProductCodeBits) return productDescription(value);

  bool fromModule = false;
  HMODULE module = nullptr;
  DWORD number = value;
  // Has to come before the winhttp test: 0xFD contains all bits of 0xFC, so a wininet code would
  // pass that one too. A code 0x00FD2EE7 that gets here asks wininet for 0x2EE7, which is 12007.
  if ((value & kWininetBits) == kWininetBits) {
    fromModule = true;
    module = loggingState().wininetMessages.load();
    number = value & 0xFFFF;
  } else if ((value & kWinhttpBits) == kWinhttpBits) {
    fromModule = true;
    module = loggingState().winhttpMessages.load();
    number = value & 0xFFFF;
  }
  shownCode = static_cast<int>(number);
  switch (messageText(fromModule, module, number)) {
    case TextResult::Found: return tSystemText;
    case TextResult::Missing: return "WINDOWS_ERROR_CODE";
    case TextResult::NotConverted: break;
  }
  // Number 0 is possible here for a module code whose low 16 bits are zero, such as 0x00FC0000.
  return number == 0 ? withoutCode(hasFormat, extra) : "unknown";
}

const char* systemMessageText(DWORD code) {
  return messageText(false, nullptr, code) == TextResult::Found ? tSystemText : nullptr;
}
