// The QoS wrapper over the modelled qwave.dll: the arguments of each call,
// missing entry points, failures, and the order of teardown.
#include "vpn/Common/QOS/QOSWrapper.h"

#include "logging/ErrorNames.h"
#include "vpn/include/SocketSupport.h"

#include "LogCapture.h"
#include "testctl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// The entry points of a loaded qwave.dll, as a wrapper's builder would resolve them.
struct Qwave {
  HMODULE module = nullptr;
  QOSCreateHandleFn create = nullptr;
  QOSAddSocketToFlowFn add = nullptr;
  QOSSetFlowFn set = nullptr;
  QOSRemoveSocketFromFlowFn remove = nullptr;
  QOSCloseHandleFn close = nullptr;
  HANDLE handle = nullptr;
};

template <typename Pointer>
Pointer entry(HMODULE module, const char* name) {
  return reinterpret_cast<Pointer>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

Qwave loadQwave(bool withHandle = true) {
  Qwave q;
  q.module = LoadLibraryW(L"qwave.dll");
  EXPECT_NE(q.module, nullptr);
  q.create = entry<QOSCreateHandleFn>(q.module, "QOSCreateHandle");
  q.add = entry<QOSAddSocketToFlowFn>(q.module, "QOSAddSocketToFlow");
  q.set = entry<QOSSetFlowFn>(q.module, "QOSSetFlow");
  q.remove = entry<QOSRemoveSocketFromFlowFn>(q.module, "QOSRemoveSocketFromFlow");
  q.close = entry<QOSCloseHandleFn>(q.module, "QOSCloseHandle");
  QOS_VERSION version = {1, 0};
  if (withHandle) {
    EXPECT_TRUE(q.create(&version, &q.handle));
  }
  return q;
}

std::unique_ptr<CQOSWrapper> wrap(const Qwave& q) {
  return std::make_unique<CQOSWrapper>(new CHModuleMgr(q.module), q.handle, q.create, q.add, q.set, q.remove, q.close);
}

std::vector<std::string> namesOf(const std::vector<testctl::QosCall>& calls) {
  std::vector<std::string> out;
  for (const testctl::QosCall& call : calls) out.push_back(call.function);
  return out;
}

class QOSWrapperTest : public testing::Test {
 protected:
  void SetUp() override {
    support_ = std::make_unique<CSocketSupport>(&status_);
    ASSERT_EQ(status_, 0);
    socket_ = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    ASSERT_NE(socket_, INVALID_SOCKET);
    destination_.sin_family = AF_INET;
    destination_.sin_port = htons(62522);
    destination_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  void TearDown() override {
    closesocket(socket_);
    support_.reset();
  }
  PSOCKADDR destination() { return reinterpret_cast<PSOCKADDR>(&destination_); }

  int status_ = -1;
  std::unique_ptr<CSocketSupport> support_;
  SOCKET socket_ = INVALID_SOCKET;
  SOCKADDR_IN destination_{};
};

}  // namespace

TEST_F(QOSWrapperTest, AddCreatesAFlowThatLaterAddsAndTheDscpCallUse) {
  LogCapture log;
  Qwave q = loadQwave();
  auto wrapper = wrap(q);
  SOCKET second = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED);

  EXPECT_EQ(wrapper->AddSocketToFlow(socket_, destination()), 0);
  EXPECT_EQ(wrapper->AddSocketToFlow(second, destination()), 0);
  EXPECT_EQ(wrapper->SetFlowDscp(46), 0);

  std::vector<testctl::QosCall> calls = testctl::qosCalls();
  ASSERT_EQ(calls.size(), 4u);
  const testctl::QosCall& first = calls[1];
  EXPECT_EQ(first.function, "QOSAddSocketToFlow");
  EXPECT_EQ(first.handle, q.handle);
  EXPECT_EQ(first.socket, socket_);
  EXPECT_EQ(first.flowId, 0u) << "the first add asks for a new flow";
  EXPECT_EQ(first.operation, 0u) << "best effort";
  EXPECT_EQ(first.value, 2u) << "QOS_NON_ADAPTIVE_FLOW";
  EXPECT_EQ(calls[2].socket, second);
  EXPECT_NE(calls[2].flowId, 0u) << "the second add joins the flow of the first";
  EXPECT_EQ(calls[3].function, "QOSSetFlow");
  EXPECT_EQ(calls[3].flowId, calls[2].flowId);
  EXPECT_EQ(calls[3].operation, 2u) << "QOSSetOutgoingDSCPValue";
  EXPECT_EQ(calls[3].value, 46u);
  EXPECT_EQ(testctl::openQosFlows(), 1u);
  EXPECT_THAT(log.calls(), IsEmpty());
  closesocket(second);
}

TEST_F(QOSWrapperTest, TeardownRemovesTheFlowClosesTheHandleThenFreesTheModule) {
  Qwave q = loadQwave();
  auto wrapper = wrap(q);
  ASSERT_EQ(wrapper->AddSocketToFlow(socket_, destination()), 0);

  wrapper.reset();

  std::vector<testctl::QosCall> calls = testctl::qosCalls();
  EXPECT_THAT(namesOf(calls), ElementsAre("QOSCreateHandle", "QOSAddSocketToFlow", "QOSRemoveSocketFromFlow",
                                          "QOSCloseHandle", "FreeLibrary"));
  EXPECT_EQ(calls[2].handle, q.handle);
  EXPECT_EQ(calls[2].socket, 0u) << "socket 0: the whole flow";
  EXPECT_EQ(calls[2].flowId, 1u);
  EXPECT_EQ(calls[3].handle, q.handle);
  EXPECT_EQ(calls[4].handle, q.module);
  EXPECT_EQ(testctl::openQosFlows(), 0u);
  EXPECT_EQ(testctl::openQosHandles(), 0u);
  EXPECT_EQ(testctl::loadedModules(), 0u);
}

TEST_F(QOSWrapperTest, WithoutAHandleOnlyTheModuleIsFreed) {
  Qwave q = loadQwave(false);
  auto wrapper = wrap(q);

  EXPECT_EQ(wrapper->AddSocketToFlow(socket_, destination()), QOS_WRAPPER_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(wrapper->SetFlowDscp(46), QOS_WRAPPER_ERROR_NOT_INITIALIZED);
  wrapper.reset();

  EXPECT_THAT(namesOf(testctl::qosCalls()), ElementsAre("FreeLibrary"));
  EXPECT_EQ(testctl::loadedModules(), 0u);
}

TEST_F(QOSWrapperTest, AMissingEntryPointCallsNothing) {
  struct Case {
    const char* label;
    void (*drop)(Qwave&);
    std::vector<std::string> teardown;
  };
  const Case cases[] = {
      {"no add", [](Qwave& q) { q.add = nullptr; }, {"QOSRemoveSocketFromFlow", "QOSCloseHandle", "FreeLibrary"}},
      {"no set", [](Qwave& q) { q.set = nullptr; }, {"QOSRemoveSocketFromFlow", "QOSCloseHandle", "FreeLibrary"}},
      {"no remove", [](Qwave& q) { q.remove = nullptr; }, {"QOSCloseHandle", "FreeLibrary"}},
      {"no close", [](Qwave& q) { q.close = nullptr; }, {"QOSRemoveSocketFromFlow", "FreeLibrary"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Qwave q = loadQwave();
    c.drop(q);
    auto wrapper = wrap(q);
    size_t before = testctl::qosCalls().size();

    int added = wrapper->AddSocketToFlow(socket_, destination());
    int marked = wrapper->SetFlowDscp(10);
    EXPECT_EQ(added, q.add ? 0 : QOS_WRAPPER_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(marked, q.set ? (q.add ? 0 : QOS_WRAPPER_ERROR_SET_FLOW) : QOS_WRAPPER_ERROR_NOT_INITIALIZED);
    std::vector<std::string> made = namesOf(testctl::qosCalls());
    made.erase(made.begin(), made.begin() + static_cast<long>(before));
    std::vector<std::string> expected;
    if (q.add) expected.push_back("QOSAddSocketToFlow");
    if (q.set) expected.push_back("QOSSetFlow");
    EXPECT_EQ(made, expected);

    before = testctl::qosCalls().size();
    wrapper.reset();
    made = namesOf(testctl::qosCalls());
    made.erase(made.begin(), made.begin() + static_cast<long>(before));
    EXPECT_EQ(made, c.teardown);
  }
}

TEST_F(QOSWrapperTest, FailuresAreReportedAndTeardownGoesOn) {
  LogCapture log;
  Qwave q = loadQwave();
  auto wrapper = wrap(q);
  testctl::armFault("QOSAddSocketToFlow", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(wrapper->AddSocketToFlow(socket_, destination()), QOS_WRAPPER_ERROR_ADD_SOCKET);
  EXPECT_THAT(log.calls(), ElementsAre("E CQOSWrapper::AddSocketToFlow QOSAddSocketToFlow 8"));

  ASSERT_EQ(wrapper->AddSocketToFlow(socket_, destination()), 0);
  testctl::armFault("QOSSetFlow", 1, ERROR_INVALID_PARAMETER);
  EXPECT_EQ(wrapper->SetFlowDscp(46), QOS_WRAPPER_ERROR_SET_FLOW);
  EXPECT_EQ(log.calls().size(), 1u) << "the caller logs a failed DSCP call";

  testctl::armFault("QOSRemoveSocketFromFlow", 1, ERROR_NOT_FOUND);
  testctl::armFault("QOSCloseHandle", 1, ERROR_INVALID_HANDLE);
  testctl::armFault("FreeLibrary", 1, ERROR_INVALID_HANDLE);
  wrapper.reset();

  EXPECT_THAT(log.calls(), ElementsAre("E CQOSWrapper::AddSocketToFlow QOSAddSocketToFlow 8",
                                       "E CQOSWrapper::~CQOSWrapper QOSRemoveSocketFromFlow 1168",
                                       "E CQOSWrapper::~CQOSWrapper QOSCloseHandle 6",
                                       "E CHModuleMgr::STFreeLibrary FreeLibrary 6"));
  std::vector<std::string> names = namesOf(testctl::qosCalls());
  EXPECT_THAT(std::vector<std::string>(names.end() - 3, names.end()),
              ElementsAre("QOSRemoveSocketFromFlow", "QOSCloseHandle", "FreeLibrary"));
}

TEST(HModuleMgr, FreesOnceAndForgetsTheHandleWhateverFreeLibrarySays) {
  LogCapture log;
  {
    CHModuleMgr manager(LoadLibraryW(L"qwave.dll"));
    EXPECT_EQ(manager.STFreeLibrary(), 0);
    EXPECT_EQ(manager.STFreeLibrary(), 0);
    EXPECT_EQ(testctl::callCount("FreeLibrary"), 1u);
  }
  EXPECT_EQ(testctl::callCount("FreeLibrary"), 1u) << "nothing left for the destructor";
  EXPECT_THAT(log.calls(), IsEmpty());

  {
    CHModuleMgr manager(LoadLibraryW(L"qwave.dll"));
    testctl::armFault("FreeLibrary", 1, ERROR_INVALID_HANDLE);
    EXPECT_EQ(manager.STFreeLibrary(), GLOBAL_ERROR_UNEXPECTED);
    EXPECT_EQ(manager.STFreeLibrary(), 0);
  }
  EXPECT_EQ(testctl::callCount("FreeLibrary"), 2u);
  EXPECT_THAT(log.calls(), ElementsAre("E CHModuleMgr::STFreeLibrary FreeLibrary 6"));

  { CHModuleMgr nothing(nullptr); }
  EXPECT_EQ(testctl::callCount("FreeLibrary"), 2u);
}
