// The shell folder query the manifest discovery relies on: where a folder is,
// and where it would be by default once it was moved.
#include "Conformance.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

TEST(ShellConformance, ProgramFilesX86IsAnAbsolutePathWithoutTrailingBackslash) {
  WCHAR buffer[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, SHGFP_TYPE_CURRENT, buffer), S_OK);
  std::wstring folder(buffer);
  ASSERT_GE(folder.size(), 3u);
  EXPECT_LT(folder.size(), static_cast<size_t>(MAX_PATH));
  EXPECT_EQ(folder.substr(1, 2), L":\\");
  EXPECT_NE(folder.back(), L'\\');
  // Windows gives "Program Files (x86)" to every process of a 64-bit system,
  // "Program Files" on a 32-bit one (and in Wine's 32-bit prefix).
  EXPECT_TRUE(folder == L"C:\\Program Files (x86)" || folder == L"C:\\Program Files") << std::string(folder.begin(), folder.end());
}

TEST(ShellConformance, AnUnknownFolderFails) {
  WCHAR buffer[MAX_PATH] = {};
  EXPECT_TRUE(FAILED(SHGetFolderPathW(nullptr, 0x7f, nullptr, SHGFP_TYPE_CURRENT, buffer)));
}

TEST(ShellConformance, AFlagOtherThanCurrentOrDefaultIsRefused) {
  WCHAR buffer[MAX_PATH] = {};
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 2, buffer), E_INVALIDARG);
}

TEST(ShellConformance, AMovedFolderIsCurrentlyWhereItWasMovedAndByDefaultWhereItWas) {
  WCHAR before[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, SHGFP_TYPE_CURRENT, before), S_OK);
  {
    conformance::MovedProgramFilesX86 moved(L"C:\\Conformance Moved Programs");
    WCHAR current[MAX_PATH] = {};
    WCHAR original[MAX_PATH] = {};
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, SHGFP_TYPE_CURRENT, current), S_OK);
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, SHGFP_TYPE_DEFAULT, original), S_OK);
    EXPECT_EQ(std::wstring(current), L"C:\\Conformance Moved Programs");
    EXPECT_EQ(std::wstring(original), std::wstring(before));
  }
  WCHAR after[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, SHGFP_TYPE_CURRENT, after), S_OK);
  EXPECT_EQ(std::wstring(after), std::wstring(before)) << "moved back";
}
