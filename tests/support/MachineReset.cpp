// Every host test starts on a freshly reset simulated machine.
#include <gtest/gtest.h>

#include "testctl.h"

namespace {

class MachineReset : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { testctl::reset(); }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new MachineReset);
  return RUN_ALL_TESTS();
}
