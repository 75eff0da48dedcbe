// The active-session check against the in-process test agent answering
// state 3, and as its baseline the same exchange over plain blocking POSIX
// sockets against the same agent: connect, the 31-byte request, the 34-byte
// reply, the 26-byte closing message, close. The ratio check/exchange is
// reported from one run (goal: at most 3); one in the hundreds means the
// check's waits wake only at the end of their one-second slices.
#include <windows.h>
#include <msiquery.h>

#include "vpn/Installer/Win32/QuarnCustomAction/QuarnCustomAction.h"

#include "../tests/quarn/LoopbackPeer.h"
#include "../tests/quarn/TestAgent.h"
#include "RunRecorder.h"
#include "testctl.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kExchanges = 500;
constexpr uint16_t kAgentPort = 62522;
constexpr size_t kReplyLength = 34;
const char* const kEndLine = "End CA_CheckForActiveVpnSession action";

// One agent for both loops: the test agent's whole conversation, once per exchange.
std::vector<ScriptedPeer::Step> conversations(int count) {
  std::vector<ScriptedPeer::Step> steps;
  for (int i = 0; i < count; ++i) {
    for (ScriptedPeer::Step& step : testagent::script(testagent::Behaviour::Answer, 3)) steps.push_back(std::move(step));
  }
  return steps;
}

// The numbered state request, as the client transport sends it.
std::string stateRequest(uint32_t sequence) {
  return ipcwire::header(15, 4, false, 0xFFFFFFFF, sequence, 0, 5) + std::string("\x00\x11\x00\x01\x01", 5);
}

double seconds(Clock::duration elapsed) { return std::chrono::duration<double>(elapsed).count(); }

// The end line is written only once the agent's state has been read.
bool endedWithState(MSIHANDLE session) {
  for (const std::string& line : testctl::infoLines(session)) {
    if (line.find(kEndLine) != std::string::npos) return true;
  }
  return false;
}

void ActiveSessionCheck(benchmark::State& state) {
  for (auto _ : state) {
    testctl::reset();
    ScriptedPeer agent(conversations(2 * kExchanges));
    testctl::aliasLoopbackPort(kAgentPort, agent.port());
    agent.start();

    Clock::duration checks{};
    for (int i = 0; i < kExchanges; ++i) {
      // A fresh session per check: the messages of the last one are dropped
      // with its session, outside the timed region.
      MSIHANDLE session = testctl::openSession();
      const Clock::time_point start = Clock::now();
      const UINT result = CA_CheckForActiveVpnSession(session);
      checks += Clock::now() - start;
      // A check that never reached the agent would be fast and prove nothing.
      if (result != ERROR_SUCCESS || !endedWithState(session)) {
        state.SkipWithError("the check did not end with the agent's state");
        MsiCloseHandle(session);
        return;
      }
      MsiCloseHandle(session);
    }

    Clock::duration exchanges{};
    for (int i = 0; i < kExchanges; ++i) {
      const Clock::time_point start = Clock::now();
      LoopbackPeer client = LoopbackPeer::connectTo(agent.port());
      client.send(stateRequest(static_cast<uint32_t>(i) + 1));
      const std::string reply = client.receive(kReplyLength);
      client.send(ipcwire::closingMessage());
      client.close();
      exchanges += Clock::now() - start;
      if (reply.size() != kReplyLength) {
        state.SkipWithError("the agent's reply was short");
        return;
      }
    }
    agent.finish();

    state.counters["check_us"] = seconds(checks) / kExchanges * 1e6;
    state.counters["exchange_us"] = seconds(exchanges) / kExchanges * 1e6;
    state.counters["ratio"] = seconds(checks) / seconds(exchanges);
  }
}

}  // namespace

BENCHMARK(ActiveSessionCheck)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  return runBenchmarks(argc, argv, [](const RunRecorder& runs) {
    runs.printResult("active-session check vs POSIX exchange", "ActiveSessionCheck",
                     RunRecorder::counters("check_us", "exchange_us"), "us", 3);
  });
}
