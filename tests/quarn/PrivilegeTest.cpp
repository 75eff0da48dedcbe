// The two token questions on the simulated process token.
#include "vpn/Common/Privilege.h"

#include "logging/LoggerScope.h"
#include "tests/quarn/FolderTestSupport.h"
#include "tests/quarn/QuarnTest.h"

#include <gmock/gmock.h>

#include <memory>

using testing::HasSubstr;

namespace {

class Privilege : public testing::Test {
 protected:
  void SetUp() override { scope_ = std::make_unique<CLoggerScope>(&scopeResult_, sink_ = new CapturingLogger); }
  void TearDown() override { scope_.reset(); }

  CapturingLogger* sink_ = nullptr;
  int scopeResult_ = -1;
  std::unique_ptr<CLoggerScope> scope_;
};

}  // namespace

TEST_F(Privilege, ElevatedModeNeedsVistaAnElevatedTokenAndALinkedOne) {
  struct Case {
    const char* label;
    DWORD major;
    bool elevated;
    int type;
    bool expected;
  };
  const Case cases[] = {
      {"before Vista", 5, true, TokenElevationTypeFull, false},
      {"not elevated", 6, false, TokenElevationTypeLimited, false},
      {"elevated, default type", 10, true, TokenElevationTypeDefault, false},
      {"elevated, full type", 6, true, TokenElevationTypeFull, true},
      {"elevated, limited type", 6, true, TokenElevationTypeLimited, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testctl::reset();
    testctl::setOsVersion(c.major, c.major == 5 ? 1 : 0, 3);
    testctl::setProcessToken({"S-1-5-21-1-2-3-500", c.elevated, c.type});
    size_t linesBefore = sink_->texts().size();

    EXPECT_EQ(IsRunningElevatedMode(), c.expected);

    EXPECT_EQ(sink_->texts().size(), linesBefore);
    if (c.major == 5) {
      EXPECT_EQ(testctl::callCount("OpenProcess"), 0u);
    }
    foldertest::expectNothingLeaked();
  }
}

TEST_F(Privilege, ElevatedModeLogsEachFailedCallAndAnswersFalse) {
  struct Case {
    const char* fault;
    unsigned nth;
    const char* invoked;
  };
  const Case cases[] = {
      {"OpenProcess", 1, "Invoked Function: OpenProcess\nReturn Code: 5 "},
      {"OpenProcessToken", 1, "Invoked Function: OpenProcessToken\nReturn Code: 5 "},
      {"GetTokenInformation", 1, "Invoked Function: GetTokenInformation\nReturn Code: 5 "},
      {"GetTokenInformation", 2, "Invoked Function: GetTokenInformation\nReturn Code: 5 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " #" + std::to_string(c.nth));
    testctl::reset();
    testctl::armFault(c.fault, c.nth, ERROR_ACCESS_DENIED);
    size_t linesBefore = sink_->texts().size();

    EXPECT_FALSE(IsRunningElevatedMode());

    std::vector<std::string> lines = sink_->texts();
    ASSERT_EQ(lines.size(), linesBefore + 1);
    EXPECT_THAT(lines.back(), HasSubstr("Function: IsRunningElevatedMode\n"));
    EXPECT_THAT(lines.back(), HasSubstr(c.invoked));
    EXPECT_EQ(sink_->lines().back().level, 'E');
    foldertest::expectNothingLeaked();
  }
}

TEST_F(Privilege, LocalSystemIsTheTokenUserSystemOnly) {
  struct Case {
    const char* user;
    bool expected;
  };
  for (const Case& c : {Case{"S-1-5-18", true}, Case{"S-1-5-19", false}, Case{"S-1-5-21-1-2-3-18", false}}) {
    SCOPED_TRACE(c.user);
    testctl::reset();
    testctl::setProcessToken({c.user, true, TokenElevationTypeDefault});
    EXPECT_EQ(IsRunningLocalSystemAcct(), c.expected);
    EXPECT_TRUE(sink_->texts().empty());
    foldertest::expectNothingLeaked();
  }
}

TEST_F(Privilege, FailedReleasesAndComparisonsChangeOnlyWhatTheyMust) {
  testctl::setProcessToken({"S-1-5-18", true, TokenElevationTypeDefault});
  testctl::armFault("CloseHandle", 1, ERROR_INVALID_HANDLE);
  testctl::armFault("FreeSid", 1, ERROR_INVALID_SID);
  EXPECT_TRUE(IsRunningLocalSystemAcct());

  testctl::armFault("EqualSid", 1, ERROR_INVALID_SID);
  EXPECT_FALSE(IsRunningLocalSystemAcct());

  testctl::armFault("VerifyVersionInfoW", 1, ERROR_OLD_WIN_VERSION);
  EXPECT_FALSE(IsRunningElevatedMode());
  EXPECT_EQ(testctl::callCount("OpenProcess"), 0u);
  EXPECT_TRUE(sink_->texts().empty());
}
