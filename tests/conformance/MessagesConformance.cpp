// FormatMessageW with a system-allocated buffer and no inserts.
#include "Conformance.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const DWORD kFlags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;

// The text and its length as FormatMessageW returns them; frees the buffer.
std::wstring messageText(DWORD flags, HMODULE module, DWORD id, DWORD& length) {
  LPWSTR buffer = nullptr;
  length = FormatMessageW(flags, module, id, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::wstring text = buffer ? std::wstring(buffer) : std::wstring();
  if (buffer) {
    EXPECT_EQ(LocalFree(buffer), nullptr);
  }
  return text;
}

}  // namespace

TEST(MessagesConformance, SystemTextEndsWithItsLineBreak) {
  DWORD length = 0;
  std::wstring text = messageText(kFlags | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, length);
  ASSERT_GT(length, 2u);
  EXPECT_EQ(text.size(), length);
  EXPECT_EQ(text.substr(text.size() - 2), L"\r\n");
}

TEST(MessagesConformance, WininetTextComesFromItsDataFile) {
  HMODULE wininet = LoadLibraryExW(L"wininet.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(wininet, nullptr);
  DWORD length = 0;
  std::wstring text = messageText(kFlags | FORMAT_MESSAGE_FROM_HMODULE, wininet, 12002, length);
  FreeLibrary(wininet);
  EXPECT_GT(length, 0u);
  EXPECT_EQ(text.size(), length);
}

TEST(MessagesConformance, UnknownIdGivesNoTextAndNoBuffer) {
  DWORD length = 1;
  std::wstring text = messageText(kFlags | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x2FFFFFFF, length);
  EXPECT_EQ(length, 0u);
  EXPECT_TRUE(text.empty());
}
