// A fixture with one installer session on the reset machine.
#pragma once

#include <gtest/gtest.h>

#include "testctl.h"

#include <string>
#include <vector>

class PelvarTest : public testing::Test {
 protected:
  MSIHANDLE session_ = testctl::openSession();

  void setActionData(const std::wstring& value) { testctl::setProperty(session_, L"CustomActionData", value); }
  std::vector<std::string> lines() const { return testctl::infoLines(session_); }
};
