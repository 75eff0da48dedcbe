#include "TestAgent.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

namespace testagent {

namespace {

constexpr uint8_t kStateId = 15;
constexpr uint8_t kStateType = 4;
constexpr uint8_t kAcknowledgeId = 12;
constexpr uint8_t kAcknowledgeType = 0;
constexpr uint8_t kUnrelatedId = 14;
constexpr uint8_t kMessageTypesId = 0;
constexpr uint8_t kMessageTypesType = 5;
constexpr uint16_t kBitmapAttribute = 1;
constexpr uint16_t kStateAttribute = 1;
constexpr uint16_t kOtherAttribute = 2;
constexpr size_t kHeaderLength = 26;
// Header and the 8-byte state attribute.
constexpr size_t kReplyLength = kHeaderLength + 8;
// Splits the header itself, so that the client's header read completes in two parts.
constexpr size_t kFirstPiece = 13;
// With the 26 header bytes this announces one byte more than a message may hold.
constexpr uint16_t kOversizePayload = 65510;
constexpr uint16_t kShortHeaderLength = 20;
constexpr uint16_t kUnknownAttribute = 0x7FFF;
constexpr uint16_t kUnknownShortAttribute = 9;
constexpr uint16_t kShortFormBit = 0x8000;
// The trickled reply: long enough that one byte a second outlasts the
// client's 60-second deadline.
constexpr size_t kTrickleLength = 80;
constexpr auto kTrickleGap = std::chrono::seconds(1);
// The flood: messages of the largest size a header may announce.
constexpr size_t kFloodMessageLength = 65535;
constexpr auto kFloodLength = std::chrono::seconds(70);
constexpr int kUnsolicitedCount = 20;

struct Words {
  uint32_t word1;
  uint32_t word2;
  uint32_t word3;
};

// Words 1 and 2 echoed; word 3 differs from the request's, as when the depot
// has stamped its tracker id into it, since the client must not compare it.
Words echoed(const std::string& request) {
  return {ipcwire::word(request, 8), ipcwire::word(request, 16), ipcwire::word(request, 20) + 1};
}

std::string bigEndian16(uint16_t value) {
  return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

std::string littleEndian32(uint32_t value) {
  std::string out;
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
  return out;
}

// One attribute in its long form.
std::string attribute(uint16_t type, const std::string& value) {
  return bigEndian16(type) + bigEndian16(static_cast<uint16_t>(value.size())) + value;
}

std::string message(uint8_t id, uint8_t type, bool response, const Words& words, const std::string& payload,
                    uint16_t headerLength = kHeaderLength) {
  return ipcwire::header(id, type, response, words.word1, words.word2, words.word3,
                         static_cast<uint16_t>(payload.size()), headerLength) +
         payload;
}

std::string stateAttribute(uint32_t state) { return attribute(kStateAttribute, littleEndian32(state)); }

std::string stateMessage(const std::string& request, const std::string& payload) {
  return message(kStateId, kStateType, true, echoed(request), payload);
}

// Sends `bytes` one at a time, a second apart, until the client is gone.
ScriptedPeer::Step trickle(std::function<std::string(const std::string&)> build) {
  return ScriptedPeer::run([build = std::move(build)](ScriptedPeer& peer) {
    const std::string bytes = build(peer.lastMessage());
    try {
      for (char byte : bytes) {
        peer.connection().send(std::string(1, byte));
        std::this_thread::sleep_for(kTrickleGap);
      }
    } catch (const std::runtime_error&) {
      // The client closed: what it did with the bytes so far is its log's to tell.
    }
  });
}

// Unsolicited messages of `length` bytes, sent without reading, until the
// time is up or the client is gone.
ScriptedPeer::Step flood(size_t length) {
  return ScriptedPeer::run([length](ScriptedPeer& peer) {
    const std::string payload(length - kHeaderLength, '\x5A');
    const std::string one = message(kUnrelatedId, kStateType, false, {0, 0, 0}, payload);
    const auto end = std::chrono::steady_clock::now() + kFloodLength;
    try {
      while (std::chrono::steady_clock::now() < end) peer.connection().send(one);
    } catch (const std::runtime_error&) {
    }
  });
}

using Build = std::function<std::string(const std::string& request)>;

// What the agent sends after reading the request, for the behaviours that
// answer with one message.
Build replyFor(Behaviour behaviour, uint32_t state, size_t bytes) {
  switch (behaviour) {
    case Behaviour::BadMagic:
      return [state](const std::string& request) { return "XVTO" + stateReply(request, state).substr(4); };
    case Behaviour::Oversize:
      // The header alone: the client must refuse it before reading on.
      return [](const std::string& request) {
        const Words words = echoed(request);
        return ipcwire::header(kStateId, kStateType, true, words.word1, words.word2, words.word3, kOversizePayload);
      };
    case Behaviour::NoAttribute:
      return [state](const std::string& request) {
        return message(kStateId, kStateType, true, echoed(request), attribute(kOtherAttribute, littleEndian32(state)));
      };
    case Behaviour::WrongId:
      // What a depot answers to a message it cannot serve: an acknowledgement
      // naming the request's id.
      return [](const std::string& request) {
        return message(kAcknowledgeId, kAcknowledgeType, true, echoed(request),
                       attribute(kStateAttribute, littleEndian32(kStateId)));
      };
    case Behaviour::WrongType:
      return [state](const std::string& request) {
        return message(kStateId, kStateType + 1, true, echoed(request), stateAttribute(state));
      };
    case Behaviour::ShortState:
      return [state](const std::string& request) {
        return message(kStateId, kStateType, true, echoed(request),
                       attribute(kStateAttribute, std::string(1, static_cast<char>(state & 0xFF))));
      };
    case Behaviour::EmptyState:
      return [](const std::string& request) {
        return message(kStateId, kStateType, true, echoed(request), attribute(kStateAttribute, ""));
      };
    case Behaviour::LongState:
      return [state](const std::string& request) {
        return message(kStateId, kStateType, true, echoed(request),
                       attribute(kStateAttribute, littleEndian32(state) + std::string(4, '\0')));
      };
    case Behaviour::ShortHeader:
      // Cut to the length the header announces, so that the stream stays framed.
      return [state](const std::string& request) {
        return message(kStateId, kStateType, true, echoed(request), stateAttribute(state), kShortHeaderLength)
            .substr(0, kShortHeaderLength + stateAttribute(state).size());
      };
    case Behaviour::StateBytes:
      return [state, bytes](const std::string& request) {
        std::string value = littleEndian32(state).substr(0, std::min<size_t>(bytes, 4));
        value.resize(bytes, '\0');
        return stateMessage(request, attribute(kStateAttribute, value));
      };
    case Behaviour::DuplicateState:
      return [state](const std::string& request) {
        return stateMessage(request, stateAttribute(state) + stateAttribute(0));
      };
    case Behaviour::UnknownAttributes:
      return [state](const std::string& request) {
        return stateMessage(request, attribute(kUnknownAttribute, "hello") +
                                         bigEndian16(kShortFormBit | kUnknownShortAttribute) + bigEndian16(0x1234) +
                                         stateAttribute(state));
      };
    case Behaviour::HugeAttributeLength:
      return [state](const std::string& request) {
        return stateMessage(request, bigEndian16(kStateAttribute) + bigEndian16(0xFFFF) + littleEndian32(state));
      };
    case Behaviour::Unsolicited:
      return [state](const std::string& request) { return stateReply(request, state, false); };
    case Behaviour::Grant:
      // A depot's answer to a negotiation: no response words, no notification flag.
      return [state](const std::string&) {
        return message(kMessageTypesId, kMessageTypesType, false, {0, 0, 0},
                       attribute(kBitmapAttribute, littleEndian32(state)));
      };
    default:
      return [state](const std::string& request) { return stateReply(request, state); };
  }
}

// The first `bytes` of the answer (all of it when it is shorter).
Build cut(Build whole, size_t bytes) {
  return [whole = std::move(whole), bytes](const std::string& request) { return whole(request).substr(0, bytes); };
}

std::vector<ScriptedPeer::Step> afterRequest(Behaviour behaviour, uint32_t state, size_t bytes) {
  const Build answer = [state](const std::string& request) { return stateReply(request, state); };
  switch (behaviour) {
    case Behaviour::AnswerSplit:
      return {ScriptedPeer::reply(answer, {bytes})};
    case Behaviour::CutReply:
      return {ScriptedPeer::reply(cut(answer, bytes))};
    case Behaviour::ResetInReply:
      return {ScriptedPeer::reply(cut(answer, bytes)), ScriptedPeer::reset()};
    case Behaviour::CloseInReply:
      return {ScriptedPeer::reply(cut(answer, bytes)), ScriptedPeer::close()};
    case Behaviour::Trickle:
      return {trickle([state](const std::string& request) {
        const size_t padding = kTrickleLength - stateReply(request, state).size() - 4;
        return stateMessage(request, attribute(kUnknownAttribute, std::string(padding, '\0')) + stateAttribute(state));
      })};
    case Behaviour::AnswerInPieces:
      return {ScriptedPeer::reply(answer, {kFirstPiece})};
    case Behaviour::AnswerByteByByte:
      return {ScriptedPeer::reply(answer, std::vector<size_t>(kReplyLength, 1))};
    case Behaviour::Silent:
    case Behaviour::Flood:
      return {};
    case Behaviour::CloseAfterRequest:
      return {ScriptedPeer::close()};
    case Behaviour::Reset:
      return {ScriptedPeer::reset()};
    case Behaviour::SendClosing:
      return {ScriptedPeer::sendClosing()};
    case Behaviour::WrongWord2ThenRight:
      // The reply that matches no request carries another state, so that a
      // client that took it would show it.
      return {ScriptedPeer::reply([state](const std::string& request) {
                Words words = echoed(request);
                ++words.word2;
                return message(kStateId, kStateType, true, words, stateAttribute(~state));
              }),
              ScriptedPeer::reply(answer)};
    case Behaviour::UnrelatedFirst:
      return {ScriptedPeer::send(message(kUnrelatedId, kStateType, false, {0, 0, 0}, "")), ScriptedPeer::reply(answer)};
    default:
      return {ScriptedPeer::reply(replyFor(behaviour, state, bytes))};
  }
}

// What the agent does once it has accepted, before it reads the request.
std::vector<ScriptedPeer::Step> beforeRequest(Behaviour behaviour, size_t bytes) {
  switch (behaviour) {
    case Behaviour::CloseAfterAccept:
      return {ScriptedPeer::close()};
    case Behaviour::ResetAfterAccept:
      return {ScriptedPeer::reset()};
    case Behaviour::Flood:
      // A message holds at least its header and at most what a header can announce.
      return {flood(bytes == 0 ? kFloodMessageLength : std::min(std::max(bytes, kHeaderLength), kFloodMessageLength))};
    case Behaviour::UnsolicitedFirst: {
      std::string first = message(kMessageTypesId, kMessageTypesType, false, {0, 0, 0},
                                  attribute(kBitmapAttribute, littleEndian32(6)));
      for (int i = 0; i < kUnsolicitedCount; ++i) first += message(kUnrelatedId, kStateType, false, {0, 0, 0}, "");
      return {ScriptedPeer::send(first)};
    }
    default:
      return {};
  }
}

// Behaviours after which the connection is gone.
bool endsConnection(Behaviour behaviour) {
  switch (behaviour) {
    case Behaviour::CloseAfterRequest:
    case Behaviour::Reset:
    case Behaviour::ResetInReply:
    case Behaviour::CloseInReply:
    case Behaviour::CloseAfterAccept:
    case Behaviour::ResetAfterAccept:
      return true;
    default:
      return false;
  }
}

const struct {
  const char* name;
  Behaviour behaviour;
} kNames[] = {
    {"answer", Behaviour::Answer},
    {"answer-in-pieces", Behaviour::AnswerInPieces},
    {"answer-byte-by-byte", Behaviour::AnswerByteByByte},
    {"unsolicited", Behaviour::Unsolicited},
    {"silent", Behaviour::Silent},
    {"close-after-request", Behaviour::CloseAfterRequest},
    {"reset", Behaviour::Reset},
    {"send-closing", Behaviour::SendClosing},
    {"bad-magic", Behaviour::BadMagic},
    {"oversize", Behaviour::Oversize},
    {"no-attribute", Behaviour::NoAttribute},
    {"wrong-id", Behaviour::WrongId},
    {"wrong-type", Behaviour::WrongType},
    {"short-state", Behaviour::ShortState},
    {"long-state", Behaviour::LongState},
    {"empty-state", Behaviour::EmptyState},
    {"short-header", Behaviour::ShortHeader},
    {"wrong-word2-then-right", Behaviour::WrongWord2ThenRight},
    {"unrelated-first", Behaviour::UnrelatedFirst},
    {"grant", Behaviour::Grant},
    {"answer-split", Behaviour::AnswerSplit},
    {"cut-reply", Behaviour::CutReply},
    {"reset-in-reply", Behaviour::ResetInReply},
    {"close-in-reply", Behaviour::CloseInReply},
    {"state-bytes", Behaviour::StateBytes},
    {"close-after-accept", Behaviour::CloseAfterAccept},
    {"reset-after-accept", Behaviour::ResetAfterAccept},
    {"trickle", Behaviour::Trickle},
    {"flood", Behaviour::Flood},
    {"duplicate-state", Behaviour::DuplicateState},
    {"unknown-attributes", Behaviour::UnknownAttributes},
    {"huge-attribute-length", Behaviour::HugeAttributeLength},
    {"unsolicited-first", Behaviour::UnsolicitedFirst},
};

}  // namespace

std::vector<ScriptedPeer::Step> script(Behaviour behaviour, uint32_t state, size_t bytes) {
  std::vector<ScriptedPeer::Step> steps = {ScriptedPeer::accept()};
  for (ScriptedPeer::Step& step : beforeRequest(behaviour, bytes)) steps.push_back(std::move(step));
  // Gone before the request, or after it: nothing left to read.
  if (behaviour == Behaviour::CloseAfterAccept || behaviour == Behaviour::ResetAfterAccept) return steps;
  // A flood that never read the request leaves it to the final read.
  if (behaviour != Behaviour::Flood) steps.push_back(ScriptedPeer::expectMessage());
  for (ScriptedPeer::Step& step : afterRequest(behaviour, state, bytes)) steps.push_back(std::move(step));
  if (!endsConnection(behaviour)) steps.push_back(ScriptedPeer::readToEnd());
  return steps;
}

std::string stateReply(const std::string& request, uint32_t state, bool response) {
  // Without the response flag the message is a notification: it answers no
  // request, so it carries no response words.
  const Words words = response ? echoed(request) : Words{0, 0, 0};
  return message(kStateId, kStateType, response, words, stateAttribute(state));
}

bool behaviourByName(const std::string& name, Behaviour* behaviour) {
  for (const auto& entry : kNames) {
    if (name == entry.name) {
      *behaviour = entry.behaviour;
      return true;
    }
  }
  return false;
}

}  // namespace testagent
