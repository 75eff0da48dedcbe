// How logDebugReturnCode describes and prints a code.
#include "logging/DebugLog.h"
#include "logging/LoggerScope.h"

#include "QuarnTest.h"
#include "testctl.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Seed {
  testctl::MessageSource source;
  DWORD id;
  std::wstring text;
};

struct Case {
  const char* label;
  uint32_t code;
  std::vector<Seed> seeds;
  const char* description;    // the caller's, or null
  const wchar_t* formatArg;   // with format "%ls", or null for no format
  UINT codePage;
  bool failConversion;
  std::string expectedDescription;
  uint32_t expectedCode;      // as printed
  std::string expectedExtra;
};

std::string returnCodeLine(uint32_t code, const std::string& description, const std::string& extra) {
  char numbers[64];
  std::snprintf(numbers, sizeof(numbers), "%d (0x%.8X)", static_cast<int>(code), code);
  return std::string("Function: CTest::Run\nFile: x.cpp\nLine: 7\nInvoked Function: Call\nReturn Code: ") + numbers +
         "\nDescription: " + description + "\n" + extra;
}

const std::wstring kCjk = L"\x6587\x4ef6\x540d\x79f0\x4e0d\x6b63\x786e\x8bf7\x91cd\x8bd5\r\n";  // ten CJK units
const std::string kCjkUtf8 =
    "\xe6\x96\x87\xe4\xbb\xb6\xe5\x90\x8d\xe7\xa7\xb0\xe4\xb8\x8d\xe6\xad\xa3\xe7\xa1\xae\xe8\xaf\xb7\xe9\x87\x8d"
    "\xe8\xaf\x95\r\n";

using testctl::MessageSource;

}  // namespace

TEST(Description, OfEachKindOfCode) {
  const std::vector<Case> cases = {
      {"event list limit", 0xFE8C000A, {}, nullptr, nullptr, 1252, false,
       "EVENTLIST_ERROR_LIMIT_EXCEEDED:The maximum number of events an event list can support has been exceeded.",
       0xFE8C000A, ""},
      {"last index of the row", 0xFE8C000E, {}, nullptr, nullptr, 1252, false, "EVENTLIST_ERROR_UNKNOWN", 0xFE8C000E,
       ""},
      {"first index past the row", 0xFE8C000F, {}, nullptr, nullptr, 1252, false, "EVENTLIST_ERROR_UNKNOWN",
       0xFE8C000F, ""},
      {"index beyond the row", 0xFE8C0020, {}, nullptr, nullptr, 1252, false, "EVENTLIST_ERROR_UNKNOWN", 0xFE8C0020,
       ""},
      {"all bits", 0xFFFFFFFF, {}, nullptr, nullptr, 1252, false, "MTUADJUSTMENTCACHE_ERROR_UNKNOWN", 0xFFFFFFFF, ""},
      {"wait timeout", 0xFE01000C, {}, nullptr, nullptr, 1252, false,
       "EVENT_ERROR_WAIT_TIMEOUT:A wait on an event or a list of events timed out.", 0xFE01000C, ""},
      {"shared row", 0xFE6F0005, {}, nullptr, nullptr, 1252, false, "DUMMY_ERROR_NOT_IMPLEMENTED", 0xFE6F0005, ""},
      {"file watcher", 0xFE430020, {}, nullptr, nullptr, 1252, false, "FILEWATCHER_ERROR_UNKNOWN", 0xFE430020, ""},
      {"timer list", 0xFE8E000A, {}, nullptr, nullptr, 1252, false,
       "TIMERLIST_ERROR_TIMER_NOT_FOUND:A list was searched for a specific timer and was not found.", 0xFE8E000A, ""},
      {"top byte 0xFF", 0xFF000001, {}, nullptr, nullptr, 1252, false, "GLOBAL_ERROR_NOT_IMPLEMENTED", 0xFF000001,
       ""},
      {"product before wininet", 0xFEFD0001, {{MessageSource::Wininet, 1, L"wininet one\r\n"}}, nullptr, nullptr,
       1252, false, "IPCP2PACCEPTOR_ERROR_NOT_IMPLEMENTED", 0xFEFD0001, ""},
      {"system", 5, {}, nullptr, nullptr, 1252, false, "Access is denied.\r\n", 5, ""},
      {"system HRESULT", 0x80070005, {{MessageSource::System, 0x80070005, L"Access is denied.\r\n"}}, nullptr,
       nullptr, 1252, false, "Access is denied.\r\n", 0x80070005, ""},
      {"wininet by 0xFD", 0x00FD2EE2,
       {{MessageSource::Wininet, 12002, L"The operation timed out\r\n"},
        {MessageSource::Winhttp, 12002, L"winhttp timed out\r\n"}},
       nullptr, nullptr, 1252, false, "The operation timed out\r\n", 12002, ""},
      {"wininet by 0xFF", 0x00FF2EE2, {{MessageSource::Wininet, 12002, L"The operation timed out\r\n"}}, nullptr,
       nullptr, 1252, false, "The operation timed out\r\n", 12002, ""},
      {"winhttp by 0xFC", 0x00FC2EE2,
       {{MessageSource::Wininet, 12002, L"The operation timed out\r\n"},
        {MessageSource::Winhttp, 12002, L"winhttp timed out\r\n"}},
       nullptr, nullptr, 1252, false, "winhttp timed out\r\n", 12002, ""},
      {"winhttp by 0xFE", 0x00FE2EE2, {{MessageSource::Winhttp, 12002, L"winhttp timed out\r\n"}}, nullptr, nullptr,
       1252, false, "winhttp timed out\r\n", 12002, ""},
      {"wininet without text", 0x00FD1234, {}, nullptr, nullptr, 1252, false, "WINDOWS_ERROR_CODE", 0x1234, ""},
      {"system without text", 1234, {}, nullptr, nullptr, 1252, false, "WINDOWS_ERROR_CODE", 1234, ""},
      {"code 0 with a format", 0, {}, nullptr, L"C:\\Program Files\\Orvalink", 1252, false,
       "C:\\Program Files\\Orvalink", 0, ""},
      {"code 0 without a format", 0, {}, nullptr, nullptr, 1252, false, "unknown", 0, ""},
      {"caller's description", 0xFE8C000A, {}, "the caller's words", L"more", 1252, false, "the caller's words",
       0xFE8C000A, "more"},
      {"extra after a description", 5, {}, nullptr, L"for C:\\x", 1252, false, "Access is denied.\r\n", 5,
       "for C:\\x"},
      {"failed conversion", 5, {}, nullptr, nullptr, 1252, true, "unknown", 5, ""},
      {"failed conversion of wininet 0", 0x00FD0000, {{MessageSource::Wininet, 0, L"zero\r\n"}}, nullptr, L"path",
       1252, true, "path", 0, ""},
      {"CJK under UTF-8", 1234, {{MessageSource::System, 1234, kCjk}}, nullptr, nullptr, 65001, false, kCjkUtf8, 1234,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    for (const Seed& seed : c.seeds) testctl::seedMessage(seed.source, seed.id, seed.text);
    testctl::setAnsiCodePage(c.codePage);
    auto* sink = new CapturingLogger;
    int result = -1;
    CLoggerScope scope(&result, sink);
    ASSERT_EQ(result, 0);
    // The extra text's "%ls" is converted first, then the description.
    if (c.failConversion) testctl::armFault("WideCharToMultiByte", c.formatArg ? 2 : 1, ERROR_INVALID_PARAMETER);
    if (c.formatArg) {
      logDebugReturnCode("CTest::Run", "x.cpp", 7, 'E', "Call", static_cast<int>(c.code), c.description, "%ls",
                         c.formatArg);
    } else {
      logDebugReturnCode("CTest::Run", "x.cpp", 7, 'E', "Call", static_cast<int>(c.code), c.description, nullptr);
    }
    ASSERT_EQ(sink->lines().size(), 1u);
    EXPECT_EQ(sink->lines()[0].text, returnCodeLine(c.expectedCode, c.expectedDescription, c.expectedExtra));
    EXPECT_EQ(sink->lines()[0].id, 2u);
    EXPECT_EQ(sink->lines()[0].name, "MID_DEBUG_RETURN_CODE");
    EXPECT_EQ(sink->lines()[0].level, 'E');
    EXPECT_EQ(testctl::liveMessageBuffers(), 0u) << "every system text is freed";
  }
}

TEST(Description, WithoutMessageModulesLooksInTheProcessImage) {
  testctl::seedMessage(MessageSource::Wininet, 12002, L"The operation timed out\r\n");
  testctl::armFault("LoadLibraryExW", 1, ERROR_MOD_NOT_FOUND);
  auto* sink = new CapturingLogger;
  int result = 0;
  CLoggerScope scope(&result, sink);
  EXPECT_EQ(static_cast<uint32_t>(result), 0xFE000007u);

  logDebugReturnCode("CTest::Run", "x.cpp", 7, 'E', "Call", 0x00FD2EE2, nullptr, nullptr);
  testctl::seedMessage(MessageSource::ProcessImage, 12002, L"image text\r\n");
  logDebugReturnCode("CTest::Run", "x.cpp", 7, 'E', "Call", 0x00FD2EE2, nullptr, nullptr);
  ASSERT_EQ(sink->lines().size(), 2u);
  EXPECT_EQ(sink->lines()[0].text, returnCodeLine(12002, "WINDOWS_ERROR_CODE", ""));
  EXPECT_EQ(sink->lines()[1].text, returnCodeLine(12002, "image text\r\n", ""));
}

TEST(Description, ASystemTextLongerThanALineIsCutNotLost) {
  // Three bytes a character under UTF-8: the whole text would not fit the
  // conversion buffer, the part that a line can show does.
  testctl::setAnsiCodePage(CP_UTF8);
  testctl::seedMessage(MessageSource::System, 1234, std::wstring(9000, L'\x6587'));
  auto* sink = new CapturingLogger;
  int result = -1;
  CLoggerScope scope(&result, sink);
  logDebugReturnCode("CTest::Run", "x.cpp", 7, 'E', "Call", 1234, nullptr, nullptr);
  ASSERT_EQ(sink->lines().size(), 1u);
  const std::string head = returnCodeLine(1234, "", "");
  const std::string line = sink->lines()[0].text;
  // The line is cut at its 8,704-byte bound, back to the last whole character.
  ASSERT_LE(line.size(), 8704u);
  ASSERT_GT(line.size(), 8704u - 3);
  EXPECT_EQ(line.substr(0, head.size() - 1), head.substr(0, head.size() - 1));
  const size_t textBytes = line.size() - head.size() + 1;
  EXPECT_EQ(textBytes % 3, 0u) << "half a character at the end";
  std::string characters;
  while (characters.size() < textBytes) characters += "\xE6\x96\x87";
  EXPECT_EQ(line.substr(head.size() - 1), characters);
}
