// A stand-in for the tunnel agent: scripts for a ScriptedPeer that accept
// one connection, read the state request and answer (or misbehave) in one of
// the ways a real agent might. Used by the host tests and, through the
// test-agent program, by the Wine cases.
//
//   ScriptedPeer agent(testagent::script(testagent::Behaviour::Answer, 3));
#pragma once

#include "ScriptedPeer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testagent {

enum class Behaviour {
  Answer,              // state as a response: words 1 and 2 echoed, word 3 changed
  AnswerInPieces,      // the same reply sent in two pieces
  AnswerByteByByte,    // the same reply one byte at a time
  Unsolicited,         // state without the response flag
  Silent,              // reads everything, never answers
  CloseAfterRequest,   // closes once the request is read
  Reset,               // resets once the request is read
  SendClosing,         // answers the request with the closing message
  BadMagic,            // a reply whose header does not start with the magic
  Oversize,            // a header announcing more than 65535 bytes in all
  NoAttribute,         // a state reply without attribute 1
  WrongId,             // a matched reply with id 12
  WrongType,           // a matched reply of id 15 with a type other than 4
  ShortState,          // attribute 1 of one byte (the state's low byte)
  LongState,           // attribute 1 of eight bytes
  EmptyState,          // attribute 1 of no bytes at all
  ShortHeader,         // a reply whose header length field says 20
  WrongWord2ThenRight, // a reply with another word 2 and another state, then the right one
  UnrelatedFirst,      // an unsolicited id-14 message, then the answer
  Grant,               // a message-type grant of the bitmap `state`, which nobody asked for
  // Those below take `bytes` (see `script`).
  AnswerSplit,         // the reply in two pieces, the first `bytes` long
  CutReply,            // the first `bytes` of the reply, then silence
  ResetInReply,        // the first `bytes` of the reply, then a reset
  CloseInReply,        // the first `bytes` of the reply, then a close (the closing message unread)
  StateBytes,          // attribute 1 of `bytes` bytes: the state's own, zeros beyond four
  // These take no `bytes`, but for the flood.
  CloseAfterAccept,    // closes at once, the request unread
  ResetAfterAccept,    // resets at once, the request unread
  Trickle,             // an 80-byte reply, one byte a second, until the client is gone
  Flood,               // unsolicited messages of `bytes` (26 to 65535; 0: 65535) for 70 s, the request unread
  DuplicateState,      // attribute 1 twice: `state`, then 0
  UnknownAttributes,   // attributes of unknown types (long and short form) before attribute 1
  HugeAttributeLength, // attribute 1 announcing 65535 bytes where four follow
  UnsolicitedFirst,    // a grant, a notification and twenty id-14 messages before the request is read
};

// The whole conversation on one accepted connection: accept, read the
// request, act, then read to the end (the closing message and EOF).
// `bytes` shapes the behaviours that say so; the others ignore it.
std::vector<ScriptedPeer::Step> script(Behaviour behaviour, uint32_t state = 3, size_t bytes = 0);

// The reply messages themselves, built from a received request.
std::string stateReply(const std::string& request, uint32_t state, bool response = true);

// "answer", "silent", ... as the test-agent program takes them on its
// command line; false for an unknown name.
bool behaviourByName(const std::string& name, Behaviour* behaviour);

}  // namespace testagent
