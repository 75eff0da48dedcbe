#include "TestAgent.h"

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

using Build = std::function<std::string(const std::string& request)>;

// What the agent sends after reading the request, for the behaviours that
// answer with one message.
Build replyFor(Behaviour behaviour, uint32_t state) {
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

std::vector<ScriptedPeer::Step> afterRequest(Behaviour behaviour, uint32_t state) {
  const Build answer = [state](const std::string& request) { return stateReply(request, state); };
  switch (behaviour) {
    case Behaviour::AnswerInPieces:
      return {ScriptedPeer::reply(answer, {kFirstPiece})};
    case Behaviour::AnswerByteByByte:
      return {ScriptedPeer::reply(answer, std::vector<size_t>(kReplyLength, 1))};
    case Behaviour::Silent:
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
      return {ScriptedPeer::reply(replyFor(behaviour, state))};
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
};

}  // namespace

std::vector<ScriptedPeer::Step> script(Behaviour behaviour, uint32_t state) {
  std::vector<ScriptedPeer::Step> steps = {ScriptedPeer::accept(), ScriptedPeer::expectMessage()};
  for (ScriptedPeer::Step& step : afterRequest(behaviour, state)) steps.push_back(std::move(step));
  // After a close or a reset there is nothing left to read.
  if (behaviour != Behaviour::CloseAfterRequest && behaviour != Behaviour::Reset) {
    steps.push_back(ScriptedPeer::readToEnd());
  }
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
