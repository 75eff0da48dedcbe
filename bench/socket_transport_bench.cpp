// The TCP socket transport against plain blocking POSIX sockets on 127.0.0.1,
// with a blocking POSIX thread as the peer in both cases:
//   round trip: 64 bytes out through writeSocketBlocking and back through
//     readSocket with pumped waits; a ratio in the hundreds means completions
//     wait for a tick or for the one-second slice of the event-list wait;
//   bulk: 64 MiB in 64 KiB overlapped writes, and in 64 KiB reads.
// Each figure is reported with the transport/POSIX ratio of the same run; no
// goal is set beyond staying far from the hundreds.
#include <winsock2.h>
#include <windows.h>

#include "vpn/Common/Utility/ExecutionContext.h"
#include "vpn/include/SocketTransport.h"

#include "../tests/quarn/LoopbackPeer.h"
#include "RunRecorder.h"
#include "testctl.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kRequest = 64;
constexpr size_t kChunk = 64 * 1024;
constexpr size_t kBulk = 64 * 1024 * 1024;
constexpr int kRoundTrips = 2000;

struct Owner : ISocketTransportCB {
  int OnTransportInitiateComplete(int) override { return 0; }
  int OnSocketReadComplete(int status, unsigned char*, uint32_t bytes, void*) override {
    lastStatus = status;
    reads += bytes;
    ++reports;
    return 0;
  }
  int OnSocketWriteComplete(int status, unsigned char*, uint32_t bytes, void*) override {
    lastStatus = status;
    writes += bytes;
    ++reports;
    return 0;
  }
  size_t reads = 0, writes = 0, reports = 0;
  int lastStatus = 0;
};

// The peer's side: one connection, run by `work` on a thread of its own.
template <class Work>
std::thread serve(LoopbackPeer& listener, Work work) {
  return std::thread([&listener, work] {
    LoopbackPeer connection = listener.accept();
    work(connection);
  });
}

void echo(LoopbackPeer& c) {
  for (;;) {
    std::string got = c.receive(kRequest);
    if (got.size() < kRequest) return;
    c.send(got);
  }
}
void sink(LoopbackPeer& c) {
  while (c.receive(kChunk).size() == kChunk) {
  }
}
void source(LoopbackPeer& c) {
  std::string chunk(kChunk, 's');
  for (size_t sent = 0; sent < kBulk; sent += kChunk) c.send(chunk);
}

class Fixture {
 public:
  Fixture() {
    testctl::reset();
    CExecutionContext::CreateMultitonInstance(&context_);
  }
  ~Fixture() { CExecutionContext::releaseInstance(context_); }
  // A transport connected to `listener`.
  std::unique_ptr<CTcpTransport> connect(LoopbackPeer& listener) {
    int status = 0;
    auto transport = std::make_unique<CTcpTransport>(&status, 0, &owner);
    CIPAddr address;
    address.setIPAddress("127.0.0.1");
    transport->connectTransport(address, listener.port(), 0, 0, L"", L"");
    return transport;
  }
  void pumpUntil(size_t reports) {
    while (owner.reports < reports) {
      context_->getEventList().WaitOnEvents();
      context_->getTimerList().CheckExpired();
    }
  }
  Owner owner;

 private:
  CExecutionContext* context_ = nullptr;
};

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double posixRoundTrips() {
  LoopbackPeer listener = LoopbackPeer::listenOn(0);
  std::thread peer = serve(listener, echo);
  LoopbackPeer client = LoopbackPeer::connectTo(listener.port());
  std::string request(kRequest, 'r');
  auto start = Clock::now();
  for (int i = 0; i < kRoundTrips; ++i) {
    client.send(request);
    client.receive(kRequest);
  }
  double elapsed = seconds(start);
  client.close();
  peer.join();
  return elapsed;
}

void RoundTrip(benchmark::State& state) {
  for (auto _ : state) {
    Fixture f;
    LoopbackPeer listener = LoopbackPeer::listenOn(0);
    std::thread peer = serve(listener, echo);
    auto transport = f.connect(listener);
    std::vector<unsigned char> request(kRequest, 'r'), reply(kRequest);
    auto start = Clock::now();
    for (int i = 0; i < kRoundTrips; ++i) {
      transport->writeSocketBlocking(request.data(), kRequest);
      transport->readSocket(reply.data(), kRequest, nullptr);
      f.pumpUntil(static_cast<size_t>(i) + 1);
    }
    double elapsed = seconds(start);
    transport->terminateConnection();
    peer.join();
    double baseline = posixRoundTrips();
    state.counters["transport_us"] = elapsed / kRoundTrips * 1e6;
    state.counters["posix_us"] = baseline / kRoundTrips * 1e6;
    state.counters["ratio"] = elapsed / baseline;
  }
}

double posixBulk(bool write) {
  LoopbackPeer listener = LoopbackPeer::listenOn(0);
  std::thread peer = write ? serve(listener, sink) : serve(listener, source);
  LoopbackPeer client = LoopbackPeer::connectTo(listener.port());
  std::string chunk(kChunk, 'w');
  auto start = Clock::now();
  if (write) {
    for (size_t sent = 0; sent < kBulk; sent += kChunk) client.send(chunk);
    client.close();
  } else {
    size_t got = 0;
    while (got < kBulk) got += client.receive(kChunk).size();
  }
  peer.join();
  return seconds(start);
}

void Bulk(benchmark::State& state) {
  bool write = state.range(0) == 1;
  for (auto _ : state) {
    Fixture f;
    LoopbackPeer listener = LoopbackPeer::listenOn(0);
    std::thread peer = write ? serve(listener, sink) : serve(listener, source);
    auto transport = f.connect(listener);
    std::vector<unsigned char> chunk(kChunk, 'w');
    auto start = Clock::now();
    size_t chunks = kBulk / kChunk;
    for (size_t i = 0; i < chunks; ++i) {
      if (write)
        transport->writeSocket(chunk.data(), kChunk, nullptr);
      else
        transport->readSocket(chunk.data(), kChunk, nullptr);
      f.pumpUntil(i + 1);
    }
    transport->terminateConnection();
    peer.join();
    double elapsed = seconds(start);
    double baseline = posixBulk(write);
    state.counters["transport_MBps"] = kBulk / elapsed / 1e6;
    state.counters["posix_MBps"] = kBulk / baseline / 1e6;
    state.counters["ratio"] = elapsed / baseline;
  }
}

}  // namespace

BENCHMARK(RoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Bulk)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->Name("Bulk/write");
BENCHMARK(Bulk)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->Name("Bulk/read");

int main(int argc, char** argv) {
  return runBenchmarks(argc, argv, [](const RunRecorder& runs) {
    runs.printResult("socket round trip, 64 B vs POSIX", "RoundTrip", RunRecorder::counters("transport_us", "posix_us"),
                     "us", 0);
    // The time that each side took for the 64 MiB.
    auto bulkMilliseconds = [](const RunRecorder::Run& run) {
      return std::make_pair(kBulk / RunRecorder::counter(run, "transport_MBps") / 1e3,
                            kBulk / RunRecorder::counter(run, "posix_MBps") / 1e3);
    };
    runs.printResult("socket write, 64 MiB vs POSIX", "Bulk/write", bulkMilliseconds, "ms", 0);
    runs.printResult("socket read, 64 MiB vs POSIX", "Bulk/read", bulkMilliseconds, "ms", 0);
  });
}
