// What the tests of the tunnel-agent client share: the test agent behind the
// alias of the IPC port, a way to let the 10-s and 60-s deadlines pass
// without waiting for them, and execution context 0 with its checks.
#pragma once

#include <windows.h>

#include "logging/ErrorNames.h"
#include "vpn/Common/IPC/IPCMessage.h"
#include "vpn/Common/TLV/IPCTLV.h"
#include "vpn/Common/Utility/ExecutionContext.h"

#include "LogLines.h"
#include "ScriptedPeer.h"
#include "TestAgent.h"
#include "testctl.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

constexpr uint16_t kAgentIpcPort = 62522;

// The agent on a free port of its own, which the IPC port is aliased to, so
// that no test touches a real agent or another test's one.
inline std::unique_ptr<ScriptedPeer> startAgent(std::vector<ScriptedPeer::Step> script) {
  auto agent = std::make_unique<ScriptedPeer>(std::move(script));
  testctl::aliasLoopbackPort(kAgentIpcPort, agent->port());
  agent->start();
  return agent;
}

// The IPC port refuses connections: its real port is held, not listening.
inline LoopbackPeer refuseAgentPort() {
  LoopbackPeer refuser = LoopbackPeer::refusing();
  testctl::aliasLoopbackPort(kAgentIpcPort, refuser.port());
  return refuser;
}

// The far end of one table row: a refusing port, or an agent playing its script.
struct AgentEnd {
  LoopbackPeer refuser;
  std::unique_ptr<ScriptedPeer> agent;
};
inline AgentEnd agentEnd(bool refused, std::vector<ScriptedPeer::Step> script) {
  AgentEnd end;
  if (refused)
    end.refuser = refuseAgentPort();
  else
    end.agent = startAgent(std::move(script));
  return end;
}

// The agent answers the request it read last with `state`.
inline ScriptedPeer::Step answerWith(uint32_t state, bool response = true) {
  return ScriptedPeer::reply(
      [state, response](const std::string& request) { return testagent::stateReply(request, state, response); });
}

// The ids of the messages the agent received, in order.
inline std::vector<int> receivedIds(const ScriptedPeer& agent) {
  std::vector<int> ids;
  for (const std::string& message : agent.messages()) ids.push_back(static_cast<uint8_t>(message[25]));
  return ids;
}

// While it lives, the wall clock that timers read keeps jumping ahead by
// more than the longest deadline, so that a deadline started at any moment
// has passed by the end of the next one-second wait. The clock otherwise
// runs for real, so an answer that is on its way is never overtaken by a
// deadline. Only a wait that nothing wakes lasts its second.
//
// Given `startWhen`, the pushing starts once it holds (it is polled from the
// pusher's thread): for a message that must be handled before the deadline.
class DeadlinePusher {
 public:
  explicit DeadlinePusher(std::function<bool()> startWhen = nullptr)
      : startWhen_(std::move(startWhen)), thread_([this] { run(); }) {}
  ~DeadlinePusher() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  DeadlinePusher(const DeadlinePusher&) = delete;
  DeadlinePusher& operator=(const DeadlinePusher&) = delete;

 private:
  void run() {
    std::unique_lock<std::mutex> hold(mutex_);
    while (!stop_ && startWhen_ && !startWhen_()) wake_.wait_for(hold, std::chrono::milliseconds(1));
    while (!stop_) {
      testctl::offsetWallClock(61 * 1000);
      wake_.wait_for(hold, std::chrono::milliseconds(20));
    }
  }

  std::function<bool()> startWhen_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// A request of `messageId` and type 4 whose reply token is `word1`.
inline std::unique_ptr<CScopedIpcMessage> requestMessage(uint32_t messageId = 15, uint32_t word1 = 0xFFFFFFFF) {
  int status = -1;
  CIPCTLV request(&status, messageId, 4, word1);
  EXPECT_EQ(status, 0);
  auto wire = std::make_unique<CScopedIpcMessage>();
  EXPECT_EQ(request.getIpcMessage(wire->outPointer()), 0);
  return wire;
}

// Execution context 0 for the length of a test, as the action holds it;
// afterwards nothing may hold it any more and every message buffer must
// have been wiped before it was freed.
class AgentClientTest : public LoggedTest {
 protected:
  void SetUp() override {
    LoggedTest::SetUp();
    ASSERT_EQ(CExecutionContext::CreateMultitonInstance(&context_), 0);
    heapBlocks_ = testctl::liveHeapBlocks();
  }
  void TearDown() override {
    CExecutionContext::releaseInstance(context_);
    EXPECT_EQ(CExecutionContext::acquireInstance(0), nullptr) << "an acquisition of context 0 was not given back";
    EXPECT_EQ(testctl::liveHeapBlocks(), heapBlocks_);
    EXPECT_EQ(testctl::unzeroedHeapFrees(), 0u);
    LoggedTest::TearDown();
  }

  CExecutionContext* context_ = nullptr;
  size_t heapBlocks_ = 0;
};
