// Installer session: the property buffer protocol and record handles.
#include "Conformance.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

class SessionConformance : public testing::Test {
 protected:
  void SetUp() override {
    session_ = conformance::openSession();
    ASSERT_NE(session_, 0u);
  }
  void TearDown() override { conformance::closeSession(session_); }
  MSIHANDLE session_ = 0;
};

TEST_F(SessionConformance, TooSmallABufferGivesMoreDataAndTheLengthWithoutTheNul) {
  ASSERT_EQ(MsiSetPropertyW(session_, L"CONFORMANCE_VALUE", L"abcdef"), 0u);

  wchar_t one[1] = {L'x'};
  DWORD count = 0;
  EXPECT_EQ(MsiGetPropertyW(session_, L"CONFORMANCE_VALUE", one, &count), static_cast<UINT>(ERROR_MORE_DATA));
  EXPECT_EQ(count, 6u);

  wchar_t small[4] = {L'x', L'x', L'x', L'x'};
  count = 4;
  EXPECT_EQ(MsiGetPropertyW(session_, L"CONFORMANCE_VALUE", small, &count), static_cast<UINT>(ERROR_MORE_DATA));
  EXPECT_EQ(count, 6u);
  EXPECT_EQ(std::wstring(small), L"abc") << "a truncated copy stays terminated";

  wchar_t exact[7];
  count = 7;
  EXPECT_EQ(MsiGetPropertyW(session_, L"CONFORMANCE_VALUE", exact, &count), 0u);
  EXPECT_EQ(count, 6u);
  EXPECT_EQ(std::wstring(exact), L"abcdef");

  wchar_t tight[6];
  count = 6;
  EXPECT_EQ(MsiGetPropertyW(session_, L"CONFORMANCE_VALUE", tight, &count), static_cast<UINT>(ERROR_MORE_DATA))
      << "the count must leave room for the terminator";
}

TEST_F(SessionConformance, AnUnsetPropertyReadsEmpty) {
  wchar_t buffer[8] = {L'x'};
  DWORD count = 8;
  EXPECT_EQ(MsiGetPropertyW(session_, L"CONFORMANCE_UNSET", buffer, &count), 0u);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(buffer[0], L'\0');
}

TEST_F(SessionConformance, AnInvalidHandleGivesError6) {
  wchar_t buffer[8];
  DWORD count = 8;
  EXPECT_EQ(MsiGetPropertyW(0x7ff0, L"CONFORMANCE_VALUE", buffer, &count), static_cast<UINT>(ERROR_INVALID_HANDLE));
}

TEST_F(SessionConformance, RecordsCloseOnce) {
  MSIHANDLE record = MsiCreateRecord(1);
  ASSERT_NE(record, 0u);
  EXPECT_EQ(MsiRecordSetStringA(record, 0, "text"), 0u);
  EXPECT_EQ(MsiCloseHandle(record), 0u);
  EXPECT_EQ(MsiCloseHandle(record), static_cast<UINT>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(MsiCloseHandle(0), 0u);
}

// How the installer renders a record's template: what a log reader sees of a line.
TEST_F(SessionConformance, TemplatesRenderByTheInstallersRules) {
  ASSERT_EQ(MsiSetPropertyW(session_, L"CONFORMANCE_SET", L"value"), 0u);
  struct Case {
    const char* templateText;
    const char* rendered;
  } cases[] = {
      {"plain text", "plain text"},
      {"C:\\Pkg\\[\\{]1A2B[\\}]\\[\\[]x[\\]].inf", "C:\\Pkg\\{1A2B}\\[x].inf"},
      {"[CONFORMANCE_SET] and [CONFORMANCE_UNSET].", "value and ."},
      {"{no brackets}", "{no brackets}"},
      {"<{all [CONFORMANCE_SET]}>", "<all value>"},
      {"<{one [CONFORMANCE_UNSET] missing}>", "<>"},
      {"field [1], none [2]", "field one, none "},
  };
  for (const auto& c : cases) {
    MSIHANDLE record = MsiCreateRecord(2);
    ASSERT_NE(record, 0u);
    MsiRecordSetStringA(record, 0, c.templateText);
    MsiRecordSetStringA(record, 1, "one");
    char buffer[256];
    DWORD size = sizeof(buffer);
    EXPECT_EQ(MsiFormatRecordA(session_, record, buffer, &size), 0u);
    EXPECT_EQ(std::string(buffer, size), c.rendered) << c.templateText;
    MsiCloseHandle(record);
  }
}

// The wide form keeps the text as given; the narrow form is read in the
// system's code page (CP_ACP). A formatted record comes back in that code page.
TEST_F(SessionConformance, TheWideFormKeepsItsTextAndTheNarrowFormIsReadInTheSystemsCodePage) {
  char acute[8] = {};
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, L"\u00E9", 1, acute, sizeof acute, nullptr, nullptr), 1)
      << "the system's code page has e-acute";
  struct Case {
    const char* label;
    std::function<UINT(MSIHANDLE)> set;
  } cases[] = {
      {"wide", [](MSIHANDLE record) { return MsiRecordSetStringW(record, 0, L"C:\\\u00E9[\\{]x[\\}] [1]"); }},
      {"narrow", [&](MSIHANDLE record) {
         return MsiRecordSetStringA(record, 0, (std::string("C:\\") + acute + "[\\{]x[\\}] [1]").c_str());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MSIHANDLE record = MsiCreateRecord(1);
    ASSERT_NE(record, 0u);
    EXPECT_EQ(c.set(record), 0u);
    EXPECT_EQ(MsiRecordSetStringW(record, 1, L"one"), 0u);
    char buffer[64];
    DWORD size = sizeof(buffer);
    EXPECT_EQ(MsiFormatRecordA(session_, record, buffer, &size), 0u);
    EXPECT_EQ(std::string(buffer, size), std::string("C:\\") + acute + "{x} one");
    MsiCloseHandle(record);
  }
  // A field the record lacks is an error; the documentation of the record
  // calls names ERROR_INVALID_PARAMETER, which the stand-in gives, where Wine
  // gives 1616 (ERROR_INVALID_FIELD).
  MSIHANDLE record = MsiCreateRecord(1);
  UINT noField = MsiRecordSetStringW(record, 2, L"x");
  EXPECT_EQ(noField, conformance::runsUnderWine() ? 1616u : static_cast<UINT>(ERROR_INVALID_PARAMETER));
  MsiCloseHandle(record);
  EXPECT_EQ(MsiRecordSetStringW(record, 0, L"x"), static_cast<UINT>(ERROR_INVALID_HANDLE)) << "a closed record";
}

}  // namespace
