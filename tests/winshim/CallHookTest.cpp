// The test control's call hook: it runs at the armed call, before the call's
// own fault, and an action that throws makes the call throw.
#include <gtest/gtest.h>

#include "testctl.h"

#include <stdexcept>
#include <vector>

TEST(CallHook, RunsOnceAtTheNthCallFromArming) {
  HANDLE first = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::vector<unsigned> seenAt;
  testctl::onCall("CreateEventW", 2, [&] { seenAt.push_back(testctl::callCount("CreateEventW")); });
  HANDLE second = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE third = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE fourth = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(seenAt, std::vector<unsigned>{3});
  for (HANDLE event : {first, second, third, fourth}) {
    EXPECT_NE(event, nullptr);
    CloseHandle(event);
  }
}

TEST(CallHook, AThrowingActionMakesTheCallThrowAndAFaultStillApplies) {
  testctl::onCall("CreateEventW", 1, [] { throw std::runtime_error("hooked"); });
  EXPECT_THROW(CreateEventW(nullptr, TRUE, FALSE, nullptr), std::runtime_error);
  testctl::onCall("CreateEventW", 1, [] {});
  testctl::armFault("CreateEventW", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  testctl::onCall("CreateEventW", 1, [] { throw std::runtime_error("never run"); });
  testctl::reset();
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_NE(event, nullptr) << "a reset drops what was armed";
  CloseHandle(event);
}
