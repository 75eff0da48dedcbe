// The two code pages of the test control: CP_ACP is the system's, in which
// the installer reads the A forms of its calls and writes its log;
// CP_THREAD_ACP the thread's, which may differ.
#include <msiquery.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testctl.h"

#include <string>

using testing::ElementsAre;

namespace {

std::string narrow(UINT codePage, const std::wstring& wide) {
  char buffer[32] = {};
  int length = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.c_str(), static_cast<int>(wide.size()),
                                   buffer, sizeof buffer, nullptr, nullptr);
  return std::string(buffer, length > 0 ? length : 0);
}

// Sends one INFO message whose template is set through `set`.
template <typename Set>
void send(MSIHANDLE session, Set set) {
  MSIHANDLE record = MsiCreateRecord(1);
  set(record);
  MsiProcessMessage(session, INSTALLMESSAGE_INFO, record);
  MsiCloseHandle(record);
}

}  // namespace

TEST(CodePageControl, SystemAndThreadCodePagesAreSetApartOrTogether) {
  testctl::setSystemCodePage(1252);
  testctl::setThreadCodePage(936);
  EXPECT_EQ(narrow(CP_ACP, L"\u4E55\u00E9"), "?\xE9");
  EXPECT_EQ(narrow(CP_THREAD_ACP, L"\u4E55\u00E9"), "\x81\x5B\xA8\xA6");
  CPINFOEXW system{}, thread{};
  ASSERT_TRUE(GetCPInfoExW(CP_ACP, 0, &system));
  ASSERT_TRUE(GetCPInfoExW(CP_THREAD_ACP, 0, &thread));
  EXPECT_EQ(system.CodePage, 1252u);
  EXPECT_EQ(thread.CodePage, 936u);

  testctl::setAnsiCodePage(1250);
  EXPECT_EQ(narrow(CP_ACP, L"\u0142"), "\xB3");
  EXPECT_EQ(narrow(CP_THREAD_ACP, L"\u0142"), "\xB3");
  testctl::reset();
  EXPECT_EQ(narrow(CP_THREAD_ACP, L"\u00E9\u0142"), "\xE9?") << "a reset gives 1252 to both";
}

// A narrow text made in the thread's code page and set through the A form
// is read in the system's: under 1252 the trail byte of "乕" (81 5B) is a
// bracket that opens a property reference. The W form keeps the text.
TEST(CodePageControl, TheInstallerReadsTheAFormsInTheSystemsCodePage) {
  testctl::setSystemCodePage(1252);
  testctl::setThreadCodePage(936);
  MSIHANDLE session = testctl::openSession();
  testctl::setProperty(session, L"x", L"INJECTED");
  send(session, [](MSIHANDLE record) { MsiRecordSetStringA(record, 0, "C:\\\x81[x]"); });
  send(session, [](MSIHANDLE record) { MsiRecordSetStringW(record, 0, L"C:\\\u4E55[\\[]x[\\]]"); });
  EXPECT_THAT(testctl::wideInfoLines(session), ElementsAre(L"C:\\\u0081INJECTED", L"C:\\\u4E55[x]"));
  EXPECT_THAT(testctl::infoLines(session), ElementsAre("C:\\\x81INJECTED", "C:\\?[x]")) << "the log is in 1252";
  EXPECT_EQ(testctl::messages(session)[1].sent, "C:\\?[\\[]x[\\]]");
}
