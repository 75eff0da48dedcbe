// The far end of the IPC tests: a thread that plays a script of steps on one
// loopback TCP connection (accept or connect, read, send in chosen chunks,
// close, reset) and records every byte it received. Plain POSIX sockets,
// built without the stand-in's headers, so that it behaves as a real peer;
// the Wine test agent links it too.
//
//   ScriptedPeer peer({ScriptedPeer::accept(), ScriptedPeer::expectMessage(),
//                      ScriptedPeer::send(reply, {10, 16}), ScriptedPeer::readToEnd()});
//   testctl::aliasLoopbackPort(62522, peer.port());
//   peer.start();
//   ...code under test...
//   peer.finish();                       // joins; throws what the script hit
//   peer.messages();                     // what it received, message by message
#pragma once

#include "LoopbackPeer.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptedPeer {
 public:
  struct Step {
    std::function<void(ScriptedPeer&)> play;
  };

  // Accepts one connection on the peer's own listener.
  static Step accept();
  // Connects to 127.0.0.1 at `port` (a depot under test).
  static Step connectTo(uint16_t port);
  // Reads exactly `count` bytes (fails the script on EOF before them).
  static Step expect(size_t count);
  // Reads one whole IPC message as its header frames it.
  static Step expectMessage();
  // Sends `bytes`, in pieces of the given sizes (the rest in one piece),
  // with a short pause between pieces so that they arrive apart.
  static Step send(std::string bytes, std::vector<size_t> chunks = {});
  // Sends what `build` makes of the last message received (a reply that
  // echoes words 1 and 2 of the request, for example).
  static Step reply(std::function<std::string(const std::string& lastMessage)> build,
                    std::vector<size_t> chunks = {});
  // Sends the 26-byte closing message.
  static Step sendClosing();
  // Reads until the other side closes, recording everything (a silent peer).
  static Step readToEnd();
  static Step close();
  static Step reset();
  // Any other action, on the peer's thread.
  static Step run(std::function<void(ScriptedPeer&)> action);

  // Listens on a free 127.0.0.1 port at once, so a test can alias it before start.
  explicit ScriptedPeer(std::vector<Step> script);
  // Listens on 127.0.0.1 at `listenPort` (the test-agent program's real port).
  ScriptedPeer(std::vector<Step> script, uint16_t listenPort);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  uint16_t port() const;
  void start();
  // Joins the thread; rethrows a failure of the script.
  void finish();

  // Everything received so far, and the same split into IPC messages by
  // their headers (a trailing fragment is left out).
  std::string received() const;
  std::vector<std::string> messages() const;
  // True once the other side's EOF (or a reset) was seen.
  bool sawEnd() const;

  // For steps: the connection and the record.
  LoopbackPeer& connection() { return connection_; }
  void record(const std::string& bytes);
  void markEnd();
  const std::string& lastMessage() const { return lastMessage_; }
  void setLastMessage(std::string message) { lastMessage_ = std::move(message); }
  // Takes a new connection as the one the steps use (fails once the peer is going).
  void adopt(LoopbackPeer connection);

 private:
  std::vector<Step> script_;
  LoopbackPeer listener_;
  LoopbackPeer connection_;
  std::thread thread_;
  std::exception_ptr failure_;
  mutable std::mutex mutex_;
  std::string received_;
  std::string lastMessage_;
  bool sawEnd_ = false;
  bool stopping_ = false;
};

// Wire helpers shared by the IPC tests: a message as the wire carries it.
namespace ipcwire {
// A 26-byte header; `totalLength` is header length + payload length.
std::string header(uint8_t messageId, uint8_t type, bool response, uint32_t word1, uint32_t word2, uint32_t word3,
                   uint16_t payloadLength, uint16_t headerLength = 26);
std::string closingMessage();
uint32_t word(const std::string& message, size_t offset);  // little-endian u32 at offset
}  // namespace ipcwire
