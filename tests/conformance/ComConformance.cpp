// COM initialisation of a thread: S_OK, then S_FALSE for the same model,
// RPC_E_CHANGED_MODE for the other; each success is undone by one uninit.
#include "Conformance.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(ComConformance, ApartmentResultsOnAFreshThread) {
  HRESULT results[5] = {};
  std::thread worker([&] {
    results[0] = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    results[1] = CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE);
    results[2] = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    CoUninitialize();
    CoUninitialize();
    // Fully uninitialised: any model may be chosen again.
    results[3] = CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE);
    results[4] = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoUninitialize();
    CoUninitialize();
  });
  worker.join();
  EXPECT_EQ(results[0], S_OK);
  EXPECT_EQ(results[1], RPC_E_CHANGED_MODE);
  EXPECT_EQ(results[2], S_FALSE);
  EXPECT_EQ(results[3], S_OK);
  EXPECT_EQ(results[4], S_FALSE);
}

}  // namespace
