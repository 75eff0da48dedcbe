// Every host test starts on a freshly reset simulated machine.
#include <gtest/gtest.h>

#include "testctl.h"

namespace {

class MachineReset : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { testctl::reset(); }
};

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// A buffer that the system writes after its frame has returned (an
// overlapped operation that was not waited out) shows as a
// stack-use-after-return instead of passing as silent corruption.
extern "C" const char* __asan_default_options() { return "detect_stack_use_after_return=1"; }
#endif

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new MachineReset);
  return RUN_ALL_TESTS();
}
