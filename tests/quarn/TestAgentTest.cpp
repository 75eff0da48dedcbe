// The test agent itself, seen from a plain socket client: what each behaviour
// sends in answer to the state request, byte for byte, and what it records.
// The client tests and the Wine cases trust these bytes.
#include "TestAgent.h"

#include "LoopbackPeer.h"
#include "WireBytes.h"

#include <gtest/gtest.h>

using namespace wirebytes;
using testagent::Behaviour;

namespace {

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A numbered state request: word 2 = 7, as the transport stamps it.
const Bytes kRequest = hex("4F 54 56 58 1A 00 05 00 FF FF FF FF 00 00 00 00 07 00 00 00 00 00 00 00 04 0F 00 11 00 01 01");
const Bytes kClosing = hex("4F 54 56 58 1A 00 00 00") + zeros(16) + hex("05 0D");
// Words 1 and 2 echoed, word 3 changed to 1.
const Bytes kAnswer3 =
    hex("4F 54 56 58 1A 00 08 00 FF FF FF FF 00 00 00 00 07 00 00 00 01 00 00 00 84 0F 00 01 00 04 03 00 00 00");

struct Case {
  const char* name;
  Behaviour behaviour;
  uint32_t state;
  Bytes sent;  // what the client reads after its request
  size_t bytes = 0;
};

// The answer's header with `payloadLength`, words as in kAnswer3.
Bytes answerHeader(uint8_t payloadLength) {
  return hex("4F 54 56 58 1A 00") + Bytes{payloadLength, 0} +
         hex("FF FF FF FF 00 00 00 00 07 00 00 00 01 00 00 00 84 0F");
}

const Bytes kId14 = hex("4F 54 56 58 1A 00 00 00") + zeros(16) + hex("04 0E");

Bytes repeated(const Bytes& bytes, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out = out + bytes;
  return out;
}

const Case kCases[] = {
    {"answer", Behaviour::Answer, 3, kAnswer3},
    {"answer keeps the state's byte order", Behaviour::Answer, 0x01020304,
     hex("4F 54 56 58 1A 00 08 00 FF FF FF FF 00 00 00 00 07 00 00 00 01 00 00 00 84 0F 00 01 00 04 04 03 02 01")},
    {"answer in pieces", Behaviour::AnswerInPieces, 3, kAnswer3},
    {"answer byte by byte", Behaviour::AnswerByteByByte, 3, kAnswer3},
    {"unsolicited", Behaviour::Unsolicited, 5,
     hex("4F 54 56 58 1A 00 08 00") + zeros(16) + hex("04 0F 00 01 00 04 05 00 00 00")},
    {"send closing", Behaviour::SendClosing, 3, kClosing},
    {"bad magic", Behaviour::BadMagic, 3,
     hex("58 56 54 4F 1A 00 08 00 FF FF FF FF 00 00 00 00 07 00 00 00 01 00 00 00 84 0F 00 01 00 04 03 00 00 00")},
    {"oversize", Behaviour::Oversize, 3,
     hex("4F 54 56 58 1A 00 E6 FF FF FF FF FF 00 00 00 00 07 00 00 00 01 00 00 00 84 0F")},
    {"no attribute 1", Behaviour::NoAttribute, 3,
     hex("4F 54 56 58 1A 00 08 00 FF FF FF FF 00 00 00 00 07 00 00 00 01 00 00 00 84 0F 00 02 00 04 03 00 00 00")},
    {"wrong id", Behaviour::WrongId, 3,
     hex("4F 54 56 58 1A 00 08 00 FF FF FF FF 00 00 00 00 07 00 00 00 01 00 00 00 80 0C 00 01 00 04 0F 00 00 00")},
    {"wrong type", Behaviour::WrongType, 3,
     hex("4F 54 56 58 1A 00 08 00 FF FF FF FF 00 00 00 00 07 00 00 00 01 00 00 00 85 0F 00 01 00 04 03 00 00 00")},
    {"short state", Behaviour::ShortState, 3,
     hex("4F 54 56 58 1A 00 05 00 FF FF FF FF 00 00 00 00 07 00 00 00 01 00 00 00 84 0F 00 01 00 01 03")},
    {"long state", Behaviour::LongState, 3,
     hex("4F 54 56 58 1A 00 0C 00 FF FF FF FF 00 00 00 00 07 00 00 00 01 00 00 00 84 0F "
         "00 01 00 08 03 00 00 00 00 00 00 00")},
    {"empty state", Behaviour::EmptyState, 3,
     hex("4F 54 56 58 1A 00 04 00 FF FF FF FF 00 00 00 00 07 00 00 00 01 00 00 00 84 0F 00 01 00 00")},
    {"header length 20", Behaviour::ShortHeader, 3,
     hex("4F 54 56 58 14 00 08 00 FF FF FF FF 00 00 00 00 07 00 00 00 01 00 00 00 84 0F 00 01")},
    {"wrong word 2 then right", Behaviour::WrongWord2ThenRight, 3,
     hex("4F 54 56 58 1A 00 08 00 FF FF FF FF 00 00 00 00 08 00 00 00 01 00 00 00 84 0F 00 01 00 04 FC FF FF FF") +
         kAnswer3},
    {"unrelated id 14 first", Behaviour::UnrelatedFirst, 3,
     hex("4F 54 56 58 1A 00 00 00") + zeros(16) + hex("04 0E") + kAnswer3},
    {"silent", Behaviour::Silent, 3, {}},
    {"grant", Behaviour::Grant, 6, hex("4F 54 56 58 1A 00 08 00") + zeros(16) + hex("05 00 00 01 00 04 06 00 00 00")},
    {"answer split after 5 bytes", Behaviour::AnswerSplit, 3, kAnswer3, 5},
    {"reply cut within its header", Behaviour::CutReply, 3, Bytes(kAnswer3.begin(), kAnswer3.begin() + 13), 13},
    {"state of 2 bytes", Behaviour::StateBytes, 0x01020304, answerHeader(6) + hex("00 01 00 02 04 03"), 2},
    {"state of 6 bytes", Behaviour::StateBytes, 0x01020304, answerHeader(10) + hex("00 01 00 06 04 03 02 01 00 00"),
     6},
    {"state of no bytes", Behaviour::StateBytes, 3, answerHeader(4) + hex("00 01 00 00"), 0},
    {"state twice", Behaviour::DuplicateState, 3,
     answerHeader(16) + hex("00 01 00 04 03 00 00 00 00 01 00 04 00 00 00 00")},
    {"unknown attributes first", Behaviour::UnknownAttributes, 3,
     answerHeader(21) + hex("7F FF 00 05 68 65 6C 6C 6F 80 09 12 34 00 01 00 04 03 00 00 00")},
    {"attribute length beyond the message", Behaviour::HugeAttributeLength, 3,
     answerHeader(8) + hex("00 01 FF FF 03 00 00 00")},
    {"unsolicited messages first", Behaviour::UnsolicitedFirst, 3,
     hex("4F 54 56 58 1A 00 08 00") + zeros(16) + hex("05 00 00 01 00 04 06 00 00 00") + repeated(kId14, 20) +
         kAnswer3},
};

}  // namespace

TEST(TestAgent, EachBehaviourSendsItsBytesAndRecordsTheWholeConversation) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer agent(testagent::script(c.behaviour, c.state, c.bytes));
    agent.start();
    LoopbackPeer client = LoopbackPeer::connectTo(agent.port());
    client.send(text(kRequest));
    EXPECT_EQ(hexText(bytesOf(client.receive(c.sent.size()))), hexText(c.sent));
    client.send(text(kClosing));
    client.close();
    ASSERT_NO_THROW(agent.finish());

    const std::vector<std::string> messages = agent.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(hexText(bytesOf(messages[0])), hexText(kRequest));
    EXPECT_EQ(hexText(bytesOf(messages[1])), hexText(kClosing));
    EXPECT_TRUE(agent.sawEnd());
  }
}

TEST(TestAgent, CloseAndResetEndTheConnectionOnceTheRequestIsRead) {
  {
    ScriptedPeer agent(testagent::script(Behaviour::CloseAfterRequest));
    agent.start();
    LoopbackPeer client = LoopbackPeer::connectTo(agent.port());
    client.send(text(kRequest));
    EXPECT_EQ(client.receive(1), "") << "EOF";
    ASSERT_NO_THROW(agent.finish());
    EXPECT_EQ(agent.received(), text(kRequest));
  }
  {
    ScriptedPeer agent(testagent::script(Behaviour::Reset));
    agent.start();
    LoopbackPeer client = LoopbackPeer::connectTo(agent.port());
    client.send(text(kRequest));
    EXPECT_THROW(client.receive(1), std::runtime_error) << "a reset, not an EOF";
    ASSERT_NO_THROW(agent.finish());
    EXPECT_EQ(agent.received(), text(kRequest));
  }
}

TEST(TestAgent, ConnectionEndsWhereTheBehaviourSays) {
  const struct {
    const char* name;
    Behaviour behaviour;
    size_t bytes;
    bool sendRequest;
    Bytes sentBeforeEnd;
    bool reset;  // a reset rather than an EOF
  } cases[] = {
      {"close after accept", Behaviour::CloseAfterAccept, 0, false, {}, false},
      {"reset after accept", Behaviour::ResetAfterAccept, 0, false, {}, true},
      {"reset within the reply's header", Behaviour::ResetInReply, 13, true,
       Bytes(kAnswer3.begin(), kAnswer3.begin() + 13), true},
      {"close after the whole reply", Behaviour::CloseInReply, 34, true, kAnswer3, false},
      {"close after 30 bytes of the reply", Behaviour::CloseInReply, 30, true,
       Bytes(kAnswer3.begin(), kAnswer3.begin() + 30), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer agent(testagent::script(c.behaviour, 3, c.bytes));
    agent.start();
    LoopbackPeer client = LoopbackPeer::connectTo(agent.port());
    if (c.sendRequest) client.send(text(kRequest));
    EXPECT_EQ(hexText(bytesOf(client.receive(c.sentBeforeEnd.size()))), hexText(c.sentBeforeEnd));
    if (c.reset) {
      EXPECT_THROW(client.receive(1), std::runtime_error);
    } else {
      EXPECT_EQ(client.receive(1), "") << "EOF";
    }
    ASSERT_NO_THROW(agent.finish());
    EXPECT_EQ(hexText(bytesOf(agent.received())), hexText(c.sendRequest ? kRequest : Bytes{}));
  }
}

// Both would run for more than a minute: each stops once the client is gone,
// and the agent's last read still records what the client sent.
TEST(TestAgent, TrickleAndFloodStopOnceTheClientHasGone) {
  const struct {
    const char* name;
    Behaviour behaviour;
    Bytes first;  // what the client reads before it goes
    size_t bytes = 0;
  } cases[] = {
      {"trickle", Behaviour::Trickle, hex("4F 54")},
      {"flood", Behaviour::Flood, hex("4F 54 56 58 1A 00 E5 FF") + zeros(16) + hex("04 0E 5A 5A")},
      {"flood of headers alone", Behaviour::Flood, repeated(kId14, 3), 26},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer agent(testagent::script(c.behaviour, 3, c.bytes));
    agent.start();
    LoopbackPeer client = LoopbackPeer::connectTo(agent.port());
    client.send(text(kRequest));
    EXPECT_EQ(hexText(bytesOf(client.receive(c.first.size()))), hexText(c.first));
    client.send(text(kClosing));
    client.close();
    ASSERT_NO_THROW(agent.finish());
    EXPECT_EQ(hexText(bytesOf(agent.received())), hexText(kRequest + kClosing));
  }
}

TEST(TestAgent, StateReplyWithoutResponseFlagCarriesNoResponseWords) {
  EXPECT_EQ(hexText(bytesOf(testagent::stateReply(text(kRequest), 3))), hexText(kAnswer3));
  EXPECT_EQ(hexText(bytesOf(testagent::stateReply(text(kRequest), 0xFFFFFFFF, false))),
            hexText(hex("4F 54 56 58 1A 00 08 00") + zeros(16) + hex("04 0F 00 01 00 04 FF FF FF FF")));
}

TEST(TestAgent, BehavioursAreNamedAsTheProgramTakesThem) {
  const struct {
    const char* name;
    Behaviour behaviour;
  } names[] = {{"answer", Behaviour::Answer},
               {"answer-in-pieces", Behaviour::AnswerInPieces},
               {"silent", Behaviour::Silent},
               {"empty-state", Behaviour::EmptyState},
               {"wrong-word2-then-right", Behaviour::WrongWord2ThenRight},
               {"state-bytes", Behaviour::StateBytes},
               {"reset-in-reply", Behaviour::ResetInReply},
               {"flood", Behaviour::Flood}};
  for (const auto& n : names) {
    Behaviour found = Behaviour::Reset;
    EXPECT_TRUE(testagent::behaviourByName(n.name, &found)) << n.name;
    EXPECT_EQ(found, n.behaviour) << n.name;
  }
  Behaviour untouched = Behaviour::Reset;
  EXPECT_FALSE(testagent::behaviourByName("Answer", &untouched));
  EXPECT_FALSE(testagent::behaviourByName("", &untouched));
  EXPECT_EQ(untouched, Behaviour::Reset);
}
