#include "ScriptedPeer.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

namespace {

constexpr size_t kHeaderLength = 26;
constexpr uint8_t kClosingId = 13;
constexpr uint8_t kClosingType = 5;
// Long enough for the pieces to reach the other side as separate segments.
constexpr auto kPieceGap = std::chrono::milliseconds(20);

uint16_t u16At(const std::string& bytes, size_t offset) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) | static_cast<uint8_t>(bytes[offset + 1]) << 8);
}

// What one message occupies on the wire: its header's two lengths, never
// less than the header itself.
size_t wireLength(const std::string& header) {
  return std::max(kHeaderLength, static_cast<size_t>(u16At(header, 4)) + u16At(header, 6));
}

void appendU16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

void appendU32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Reads exactly `count` bytes into the record; EOF or a reset before them
// is the end of the stream.
std::string receiveExactly(ScriptedPeer& peer, size_t count) {
  std::string bytes;
  while (bytes.size() < count) {
    std::string piece = peer.connection().receiveSome(count - bytes.size());
    if (piece.empty()) break;
    peer.record(piece);
    bytes += piece;
  }
  if (bytes.size() < count) {
    peer.markEnd();
    throw std::runtime_error("scripted peer: stream ended after " + std::to_string(bytes.size()) + " of " +
                             std::to_string(count) + " bytes");
  }
  return bytes;
}

void sendInPieces(ScriptedPeer& peer, const std::string& bytes, const std::vector<size_t>& chunks) {
  size_t sent = 0;
  for (size_t chunk : chunks) {
    if (sent >= bytes.size()) break;
    size_t piece = std::min(chunk, bytes.size() - sent);
    peer.connection().send(bytes.substr(sent, piece));
    sent += piece;
    std::this_thread::sleep_for(kPieceGap);
  }
  if (sent < bytes.size()) peer.connection().send(bytes.substr(sent));
}

}  // namespace

ScriptedPeer::Step ScriptedPeer::accept() {
  return {[](ScriptedPeer& peer) {
    LoopbackPeer accepted = peer.listener_.accept();
    accepted.setNoDelay();
    peer.adopt(std::move(accepted));
  }};
}

ScriptedPeer::Step ScriptedPeer::connectTo(uint16_t port) {
  return {[port](ScriptedPeer& peer) {
    LoopbackPeer connected = LoopbackPeer::connectTo(port);
    connected.setNoDelay();
    peer.adopt(std::move(connected));
  }};
}

ScriptedPeer::Step ScriptedPeer::expect(size_t count) {
  return {[count](ScriptedPeer& peer) { receiveExactly(peer, count); }};
}

ScriptedPeer::Step ScriptedPeer::expectMessage() {
  return {[](ScriptedPeer& peer) {
    std::string message = receiveExactly(peer, kHeaderLength);
    size_t length = wireLength(message);
    if (length > kHeaderLength) message += receiveExactly(peer, length - kHeaderLength);
    peer.setLastMessage(std::move(message));
  }};
}

ScriptedPeer::Step ScriptedPeer::send(std::string bytes, std::vector<size_t> chunks) {
  return {[bytes = std::move(bytes), chunks = std::move(chunks)](ScriptedPeer& peer) {
    sendInPieces(peer, bytes, chunks);
  }};
}

ScriptedPeer::Step ScriptedPeer::reply(std::function<std::string(const std::string& lastMessage)> build,
                                       std::vector<size_t> chunks) {
  return {[build = std::move(build), chunks = std::move(chunks)](ScriptedPeer& peer) {
    sendInPieces(peer, build(peer.lastMessage()), chunks);
  }};
}

ScriptedPeer::Step ScriptedPeer::sendClosing() { return send(ipcwire::closingMessage()); }

ScriptedPeer::Step ScriptedPeer::readToEnd() {
  return {[](ScriptedPeer& peer) {
    for (;;) {
      std::string bytes = peer.connection().receiveSome(65536);
      if (bytes.empty()) break;
      peer.record(bytes);
    }
    peer.markEnd();
  }};
}

ScriptedPeer::Step ScriptedPeer::close() {
  return {[](ScriptedPeer& peer) {
    std::lock_guard<std::mutex> lock(peer.mutex_);
    peer.connection_.close();
  }};
}

ScriptedPeer::Step ScriptedPeer::reset() {
  return {[](ScriptedPeer& peer) {
    std::lock_guard<std::mutex> lock(peer.mutex_);
    peer.connection_.reset();
  }};
}

ScriptedPeer::Step ScriptedPeer::run(std::function<void(ScriptedPeer&)> action) { return {std::move(action)}; }

ScriptedPeer::ScriptedPeer(std::vector<Step> script) : ScriptedPeer(std::move(script), 0) {}

ScriptedPeer::ScriptedPeer(std::vector<Step> script, uint16_t listenPort)
    : script_(std::move(script)), listener_(LoopbackPeer::listenOn(listenPort)) {}

ScriptedPeer::~ScriptedPeer() {
  {
    // A script still blocked (a test that failed early) is woken by its
    // sockets going down, so that the thread can be joined.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    listener_.shutdown();
    connection_.shutdown();
  }
  if (thread_.joinable()) thread_.join();
}

uint16_t ScriptedPeer::port() const { return listener_.port(); }

void ScriptedPeer::start() {
  thread_ = std::thread([this] {
    try {
      for (Step& step : script_) step.play(*this);
    } catch (...) {
      failure_ = std::current_exception();
    }
  });
}

void ScriptedPeer::finish() {
  if (thread_.joinable()) thread_.join();
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

std::string ScriptedPeer::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::vector<std::string> ScriptedPeer::messages() const {
  std::string bytes = received();
  std::vector<std::string> out;
  size_t at = 0;
  while (bytes.size() - at >= kHeaderLength) {
    size_t length = wireLength(bytes.substr(at, kHeaderLength));
    if (bytes.size() - at < length) break;
    out.push_back(bytes.substr(at, length));
    at += length;
  }
  return out;
}

bool ScriptedPeer::sawEnd() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sawEnd_;
}

void ScriptedPeer::record(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  received_ += bytes;
}

void ScriptedPeer::markEnd() {
  std::lock_guard<std::mutex> lock(mutex_);
  sawEnd_ = true;
}

void ScriptedPeer::adopt(LoopbackPeer connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) throw std::runtime_error("scripted peer: stopped");
  connection_ = std::move(connection);
}

namespace ipcwire {

std::string header(uint8_t messageId, uint8_t type, bool response, uint32_t word1, uint32_t word2, uint32_t word3,
                   uint16_t payloadLength, uint16_t headerLength) {
  std::string out = "OTVX";
  appendU16(out, headerLength);
  appendU16(out, payloadLength);
  appendU32(out, word1);
  appendU32(out, 0);
  appendU32(out, word2);
  appendU32(out, word3);
  out.push_back(static_cast<char>((type & 0x1F) | (response ? 0x80 : 0)));
  out.push_back(static_cast<char>(messageId));
  return out;
}

std::string closingMessage() { return header(kClosingId, kClosingType, false, 0, 0, 0, 0); }

uint32_t word(const std::string& message, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(message.at(offset + i))) << (8 * i);
  return value;
}

}  // namespace ipcwire
