// The test agent as a Linux program for the Wine cases: Wine's sockets are
// host sockets, so the action inside msiexec reaches it on the real loopback
// port. It serves one connection with the behaviour named on its command
// line, then writes what it received, message by message, to a text record.
//
//   quarn_test_agent --behaviour answer-in-pieces --state 3 --port 62522 --record agent.txt
//
// --bytes N shapes the behaviours that take it (the size of a first piece, of
// a cut reply, of the state value). --accept-after-ms N holds the connection
// in a full accept queue for N ms before the behaviour plays on it, as an
// agent that is slow to accept. The record gives the time, since the agent
// listened, at which each step of the conversation ended.
//
// It prints one line once it listens, and gives up after --timeout seconds
// (120 by default) when the conversation has not ended by then. With the
// behaviour never-accept it is a hung agent instead: its listener's queue is
// full and nothing is accepted, so connects get no answer; after --timeout
// seconds it records that and ends as served.
#include "TestAgent.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Exit statuses: what the case's log shows when the agent itself went wrong.
constexpr int kServed = 0;
constexpr int kScriptFailed = 1;
constexpr int kUsage = 2;
constexpr int kTimedOut = 3;
constexpr int kCannotListen = 4;
constexpr int kCannotRecord = 5;

const char kNeverAccept[] = "never-accept";

struct Options {
  testagent::Behaviour behaviour = testagent::Behaviour::Answer;
  std::string behaviourName = "answer";
  uint32_t state = 3;
  uint16_t port = 62522;
  std::string record;
  long timeoutSeconds = 120;
  size_t bytes = 0;
  long acceptAfterMilliseconds = -1;
};

bool number(const char* text, unsigned long most, unsigned long* value) {
  char* end = nullptr;
  errno = 0;
  *value = std::strtoul(text, &end, 0);
  return errno == 0 && end != text && *end == '\0' && *value <= most;
}

bool parse(int argc, char** argv, Options* options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const char* value = argv[i + 1];
    unsigned long parsed = 0;
    if (key == "--behaviour") {
      options->behaviourName = value;
      if (options->behaviourName != kNeverAccept && !testagent::behaviourByName(value, &options->behaviour))
        return false;
    } else if (key == "--state" && number(value, 0xFFFFFFFFul, &parsed)) {
      options->state = static_cast<uint32_t>(parsed);
    } else if (key == "--port" && number(value, 0xFFFFul, &parsed) && parsed != 0) {
      options->port = static_cast<uint16_t>(parsed);
    } else if (key == "--timeout" && number(value, 86400ul, &parsed) && parsed != 0) {
      options->timeoutSeconds = static_cast<long>(parsed);
    } else if (key == "--bytes" && number(value, 0xFFFFul, &parsed)) {
      options->bytes = parsed;
    } else if (key == "--accept-after-ms" && number(value, 600000ul, &parsed)) {
      options->acceptAfterMilliseconds = static_cast<long>(parsed);
    } else if (key == "--record") {
      options->record = value;
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && !options->record.empty();
}

std::string hexBytes(const std::string& bytes) {
  if (bytes.empty()) return "none";
  std::string out;
  char digits[4];
  for (unsigned char byte : bytes) {
    std::snprintf(digits, sizeof digits, out.empty() ? "%02X" : " %02X", byte);
    out += digits;
  }
  return out;
}

// One line per message: what the Wine cases look for in the record.
std::string describe(size_t number, const std::string& message) {
  const unsigned headerLength = static_cast<unsigned char>(message[4]) | static_cast<unsigned char>(message[5]) << 8;
  const size_t payloadStart = std::min<size_t>(headerLength, message.size());
  char line[160];
  std::snprintf(line, sizeof line, "message %zu: %zu bytes, id %u, type byte %02X, words %08X %08X %08X, payload ",
                number, message.size(), static_cast<unsigned char>(message[25]), static_cast<unsigned char>(message[24]),
                ipcwire::word(message, 8), ipcwire::word(message, 16), ipcwire::word(message, 20));
  return line + hexBytes(message.substr(payloadStart));
}

// `status` once the record is written, or the failure to write it.
int closeRecord(std::ofstream& out, const Options& options, int status) {
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write the record %s\n", options.record.c_str());
    return kCannotRecord;
  }
  return status;
}

// Writes the record; `status` unless the record cannot be written.
int writeRecord(const Options& options, const ScriptedPeer& agent, const std::vector<long>& stepTimes,
                const std::string& outcome, int status) {
  std::ofstream out(options.record, std::ios::trunc);
  out << "behaviour " << options.behaviourName << ", state " << options.state << "\n";
  const std::string received = agent.received();
  size_t framed = 0;
  size_t count = 0;
  for (const std::string& message : agent.messages()) {
    out << describe(++count, message) << "\n";
    framed += message.size();
  }
  if (framed < received.size()) out << "trailing bytes: " << hexBytes(received.substr(framed)) << "\n";
  out << "steps ended at";
  for (long milliseconds : stepTimes) out << " " << milliseconds;
  out << " ms\n";
  out << (agent.sawEnd() ? "end of stream" : "no end of stream") << " after " << received.size() << " bytes\n";
  out << outcome << "\n";
  return closeRecord(out, options, status);
}

// A hung agent: listening, its queue full, accepting nothing until the time is up.
int holdWithoutAccepting(const Options& options) {
  std::vector<LoopbackPeer> fillers;
  LoopbackPeer listener;
  try {
    listener = LoopbackPeer::listenFull(options.port, fillers);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%u: %s\n", options.port, failure.what());
    return kCannotListen;
  }
  std::printf("listening on 127.0.0.1:%u, never accepting\n", listener.port());
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(options.timeoutSeconds));
  std::ofstream out(options.record, std::ios::trunc);
  out << "behaviour " << kNeverAccept << "\n"
      << "accepted nothing, the queue full with " << fillers.size() << " connections of its own\n"
      << "held for " << options.timeoutSeconds << " s\n";
  return closeRecord(out, options, kServed);
}

// Set when the script has ended, however it ended.
struct Completion {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
};

class CompletionSignal {
 public:
  explicit CompletionSignal(Completion& completion) : completion_(completion) {}
  ~CompletionSignal() {
    std::lock_guard<std::mutex> lock(completion_.mutex);
    completion_.done = true;
    completion_.changed.notify_all();
  }
  CompletionSignal(const CompletionSignal&) = delete;
  CompletionSignal& operator=(const CompletionSignal&) = delete;

 private:
  Completion& completion_;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: %s --record FILE [--behaviour NAME] [--state N] [--bytes N] [--port P] "
                 "[--accept-after-ms N] [--timeout SECONDS]\n",
                 argv[0]);
    return kUsage;
  }
  if (options.behaviourName == kNeverAccept) return holdWithoutAccepting(options);

  // The listener of a slow agent: full until the time to accept has come.
  std::vector<LoopbackPeer> fillers;
  LoopbackPeer slowListener;
  // Declared before the agent: its thread may still signal while the agent is torn down.
  std::vector<ScriptedPeer::Step> steps = testagent::script(options.behaviour, options.state, options.bytes);
  if (options.acceptAfterMilliseconds >= 0) {
    try {
      slowListener = LoopbackPeer::listenFull(options.port, fillers);
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "cannot listen on 127.0.0.1:%u: %s\n", options.port, failure.what());
      return kCannotListen;
    }
    // Taking the queue's own connections makes room: the client's next
    // connect attempt gets in, and is the one accepted after them.
    steps.front() = ScriptedPeer::run([&options, &fillers, &slowListener](ScriptedPeer& peer) {
      std::this_thread::sleep_for(std::chrono::milliseconds(options.acceptAfterMilliseconds));
      // Reset, not closed: a close here would leave the port in TIME_WAIT,
      // and the next agent could not listen on it for a minute.
      for (size_t i = 0; i < fillers.size(); ++i) slowListener.accept().reset();
      LoopbackPeer accepted = slowListener.accept();
      accepted.setNoDelay();
      peer.adopt(std::move(accepted));
    });
  }
  const auto listening = std::chrono::steady_clock::now();
  std::mutex timesMutex;
  std::vector<long> stepTimes;
  auto times = [&timesMutex, &stepTimes] {
    std::lock_guard<std::mutex> lock(timesMutex);
    return stepTimes;
  };
  Completion completion;
  std::unique_ptr<ScriptedPeer> agent;
  try {
    agent = std::make_unique<ScriptedPeer>(
        std::vector<ScriptedPeer::Step>{ScriptedPeer::run([&](ScriptedPeer& peer) {
          CompletionSignal signal(completion);
          for (ScriptedPeer::Step& step : steps) {
            step.play(peer);
            const auto elapsed = std::chrono::steady_clock::now() - listening;
            std::lock_guard<std::mutex> lock(timesMutex);
            stepTimes.push_back(
                static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
          }
        })},
        // A slow agent's steps take their connection from its own listener.
        options.acceptAfterMilliseconds >= 0 ? 0 : options.port);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%u: %s\n", options.port, failure.what());
    return kCannotListen;
  }
  std::printf("listening on 127.0.0.1:%u\n", options.port);
  std::fflush(stdout);
  agent->start();

  bool ended = false;
  {
    std::unique_lock<std::mutex> lock(completion.mutex);
    ended = completion.changed.wait_for(lock, std::chrono::seconds(options.timeoutSeconds),
                                        [&completion] { return completion.done; });
  }
  if (!ended) {
    // A slow agent whose client has given up waits in its accept: woken here.
    if (slowListener.valid()) slowListener.shutdown();
    return writeRecord(options, *agent, times(),
                       "timed out after " + std::to_string(options.timeoutSeconds) + " s", kTimedOut);
  }
  try {
    agent->finish();
  } catch (const std::exception& failure) {
    return writeRecord(options, *agent, times(), std::string("script failed: ") + failure.what(), kScriptFailed);
  }
  return writeRecord(options, *agent, times(), "served", kServed);
}
