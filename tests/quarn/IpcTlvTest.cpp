// IPC messages: the system's messages as exact bytes, received messages
// parsed and re-serialised, accessors, oversized messages, the value
// transform and allocation failures.
#include "vpn/Common/TLV/IPCTLV.h"

#include "logging/ErrorNames.h"
#include "vpn/Common/IPC/IPCMessage.h"
#include "vpn/Common/TLV/IpcMessageTable.h"
#include "vpn/Common/TLV/MessageTypeBitmapTlv.h"

#include "WireBytes.h"
#include "testctl.h"

#include <functional>
#include <memory>

using namespace wirebytes;

namespace {

using IpcTlv = IpcLoggedTest;

// The wire form of a message object, or the failure.
Bytes wireOf(CIPCTLV& message) {
  uint8_t* wire = reinterpret_cast<uint8_t*>(0x1);
  EXPECT_EQ(message.getIpcMessage(&wire), 0);
  CScopedIpcMessage owner(wire);
  return wire ? messageBytes(wire, CIpcMessage::getMessageSize(wire)) : Bytes{};
}

// A received message of type byte `typeByte` and id `id` with hand-typed
// header words (1, 0, 9) around `payload`.
Bytes received(const char* typeAndId, const Bytes& payload) {
  Bytes length = {static_cast<uint8_t>(payload.size()), static_cast<uint8_t>(payload.size() >> 8)};
  return hex("4F 54 56 58 1A 00") + length + hex("01 00 00 00 00 00 00 00 00 00 00 00 09 00 00 00") + hex(typeAndId) +
         payload;
}

const Bytes kStateReply =
    hex("4F 54 56 58 1A 00 08 00 FF FF FF FF 00 00 00 00 01 00 00 00 09 00 00 00 84 0F 00 01 00 04 03 00 00 00");

struct BuiltCase {
  const char* name;
  std::function<std::unique_ptr<CIPCTLV>(int*)> build;
  Bytes expected;
};

}  // namespace

TEST_F(IpcTlv, TheSystemsMessagesAreExactBytes) {
  const BuiltCase cases[] = {
      {"closing message", [](int* s) { return std::make_unique<CIpcClosingTlv>(s); },
       hex("4F 54 56 58 1A 00 00 00") + zeros(16) + hex("05 0D")},
      {"state request before numbering",
       [](int* s) {
         auto m = std::make_unique<CStateTlv>(s);
         EXPECT_EQ(m->setUserTunnelStateOnly(), 0);
         return m;
       },
       hex("4F 54 56 58 1A 00 05 00 FF FF FF FF") + zeros(12) + hex("04 0F 00 11 00 01 01")},
      {"acknowledgement of id 15",
       [](int* s) {
         auto m = std::make_unique<CAcknowledge>(s, CIpcResponseInfo(0xFFFFFFFF, 7, 3));
         EXPECT_EQ(m->setAckValue(15), 0);
         return m;
       },
       hex("4F 54 56 58 1A 00 08 00 FF FF FF FF 00 00 00 00 07 00 00 00 03 00 00 00 80 0C 00 01 00 04 0F 00 00 00")},
      {"message-type request",
       [](int* s) {
         auto m = std::make_unique<CMessageTypeBitmapTlv>(s, 0x1018u);
         EXPECT_EQ(m->SetApplicationName("abc"), 0);
         EXPECT_EQ(m->SetPID(0x12345678), 0);
         EXPECT_EQ(m->SetAppOperatingMode(), 0);
         return m;
       },
       hex("4F 54 56 58 1A 00 20 00") + zeros(16) + hex("05 00") +
           hex("00 01 00 04 18 10 00 00 00 02 00 04 61 62 63 00 00 04 00 04 78 56 34 12 00 05 00 04 00 00 00 00")},
      {"message-type answer",
       [](int* s) {
         auto m = std::make_unique<CMessageTypeBitmapTlv>(s, 0x18u);
         EXPECT_EQ(m->SetNotificationFlag(true), 0);
         EXPECT_EQ(m->SetActiveClientPolicy(2), 0);
         EXPECT_EQ(m->SetNumSameAppRegistration(1), 0);
         return m;
       },
       hex("4F 54 56 58 1A 00 1C 00") + zeros(16) + hex("05 00") +
           hex("00 01 00 04 18 00 00 00 80 03 00 01 00 06 00 04 02 00 00 00 00 07 00 04 01 00 00 00")},
  };
  for (const BuiltCase& c : cases) {
    SCOPED_TRACE(c.name);
    int status = -1;
    std::unique_ptr<CIPCTLV> message = c.build(&status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(hexText(wireOf(*message)), hexText(c.expected));
  }
  EXPECT_EQ(testctl::liveHeapBlocks(), 0u);
  EXPECT_EQ(testctl::unzeroedHeapFrees(), 0u);
  EXPECT_TRUE(lines().empty());
}

TEST(IpcMessageTable, RowsMatchTheProtocolText) {
  EXPECT_EQ(kMessageTypeBitmapMessage.id, 0u);
  EXPECT_EQ(kMessageTypeBitmapMessage.type, 5u);
  EXPECT_EQ(kAcknowledgeMessage.id, 12u);
  EXPECT_EQ(kAcknowledgeMessage.type, 0u);
  EXPECT_TRUE(kAcknowledgeMessage.responseFlag);
  EXPECT_EQ(kClosingMessage.id, 13u);
  EXPECT_EQ(kClosingMessage.type, 5u);
  EXPECT_EQ(kStateMessage.id, 15u);
  EXPECT_EQ(kStateMessage.type, 4u);
  EXPECT_FALSE(kStateMessage.responseFlag);
  EXPECT_EQ(kStateMessage.requestResponseWord1, 0xFFFFFFFFu);
  EXPECT_EQ(kAttributeApplicationName, 2);
  EXPECT_EQ(kAttributeNotificationFlag, 3);
  EXPECT_EQ(kAttributeNumSameAppRegistration, 7);
  EXPECT_EQ(kAttributeUserTunnelStateOnly, 17);
  EXPECT_EQ(kAttributeSessionState, 1);
}

TEST_F(IpcTlv, ReceivedStateReplyParsesAndGoesBackOutAsARequest) {
  int status = -1;
  CStateTlv reply(&status, kStateReply.data());
  ASSERT_EQ(status, 0);
  EXPECT_EQ(reply.getMessageId(), 15u);
  EXPECT_EQ(reply.getMessageType(), 4u);
  EXPECT_EQ(reply.responseWord1, 0xFFFFFFFFu);
  EXPECT_EQ(reply.responseWord2, 1u);
  EXPECT_EQ(reply.responseWord3, 9u);
  EXPECT_FALSE(reply.getResponseFlag());
  uint32_t state = 0;
  EXPECT_EQ(reply.getSessionState(&state), 0);
  EXPECT_EQ(state, 3u);

  // The parse form keeps no pointer into the received bytes.
  Bytes copy = kStateReply;
  CStateTlv fromCopy(&status, copy.data());
  std::fill(copy.begin(), copy.end(), 0xEE);
  EXPECT_EQ(fromCopy.getSessionState(&state), 0);
  EXPECT_EQ(state, 3u);

  EXPECT_EQ(hexText(wireOf(reply)),
            "4F 54 56 58 1A 00 08 00 FF FF FF FF 00 00 00 00 01 00 00 00 09 00 00 00 04 0F 00 01 00 04 03 00 00 00");
}

TEST_F(IpcTlv, TypeIsTheLowFiveBitsOfTheTypeByte) {
  Bytes bytes = kStateReply;
  bytes[24] = 0x64;
  int status = -1;
  CStateTlv reply(&status, bytes.data());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(reply.getMessageType(), 4u);
}

TEST_F(IpcTlv, HeaderLengthsBelow26AreRefused) {
  // Each of these parses cleanly when the payload is read at the header
  // length: header bytes would become attributes.
  const Bytes lengthZero = hex("4F 54 56 58 00 00 5C 56") + zeros(16) + hex("04 0F") + zeros(22082);
  const Bytes lengthTen = hex("4F 54 56 58 0A 00 1F 04") + zeros(16) + hex("04 0F") + zeros(1039);
  const Bytes length25 = hex("4F 54 56 58 19 00 04 00") + zeros(16) + hex("04 0F 00 00 00");
  for (const Bytes* bytes : {&lengthZero, &lengthTen, &length25}) {
    SCOPED_TRACE(bytes->at(4));
    size_t logged = lines().size();
    int status = -1;
    CIPCTLV message(&status, bytes->data());
    EXPECT_EQ(status, TLV_ERROR_INVALID_BUFFER);
    uint16_t type = 0;
    EXPECT_EQ(message.GetAttributeType(0, &type), TLV_ERROR_NO_MORE_DATA) << "an empty list";
    ASSERT_EQ(lines().size(), logged + 1);
    EXPECT_TRUE(contains(lines().back(), functionPart("CIPCTLV::CIPCTLV"))) << lines().back();
    EXPECT_TRUE(contains(lines().back(), invokedPart("CTLV::SetTLV", TLV_ERROR_INVALID_BUFFER))) << lines().back();
  }
  EXPECT_EQ(testctl::liveHeapBlocks(), 0u);
}

TEST_F(IpcTlv, HeaderLengthAbove26SkipsTheExtraBytes) {
  const Bytes bytes = hex("4F 54 56 58 1E 00 05 00") + zeros(16) + hex("04 0F DE AD BE EF 00 01 00 01 03");
  int status = -1;
  CStateTlv reply(&status, bytes.data());
  ASSERT_EQ(status, 0);
  uint32_t state = 0;
  EXPECT_EQ(reply.getSessionState(&state), 0);
  EXPECT_EQ(state, 3u);
}

TEST_F(IpcTlv, MalformedPayloadIsLoggedAndLeavesAnEmptyList) {
  const Bytes bytes = received("04 0F", hex("00 01 00 01 03 00 11 FF FF 01 02 03"));
  int status = -1;
  CStateTlv reply(&status, bytes.data());
  EXPECT_EQ(status, TLV_ERROR_INVALID_BUFFER);
  uint32_t state = 7;
  EXPECT_EQ(reply.getSessionState(&state), TLV_ERROR_NO_ATTRIBUTE);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_TRUE(contains(lines()[0], invokedPart("CTLV::SetTLV", TLV_ERROR_INVALID_BUFFER)));
  EXPECT_EQ(sink_->lines()[0].level, 'E');
}

TEST_F(IpcTlv, WrongIdOrTypeForAClassIsABadParameterWithoutALog) {
  const Bytes closing = hex("4F 54 56 58 1A 00 00 00") + zeros(16) + hex("05 0D");
  const Bytes stateAsType5 = received("05 0F", hex("00 01 00 04 03 00 00 00"));
  int status = -1;
  CStateTlv state(&status, closing.data());
  EXPECT_EQ(status, TLV_ERROR_BAD_PARAMETER);
  CStateTlv wrongType(&status, stateAsType5.data());
  EXPECT_EQ(status, TLV_ERROR_BAD_PARAMETER);
  const Bytes type4WithId14 = received("04 0E", hex("00 01 00 04 03 00 00 00"));
  CStateTlv wrongId(&status, type4WithId14.data());
  EXPECT_EQ(status, TLV_ERROR_BAD_PARAMETER);
  CMessageTypeBitmapTlv bitmap(&status, kStateReply.data());
  EXPECT_EQ(status, TLV_ERROR_BAD_PARAMETER);
  CMessageTypeBitmapTlv fromClosing(&status, closing.data());
  EXPECT_EQ(status, TLV_ERROR_BAD_PARAMETER);
  const Bytes id0AsType4 = received("04 00", hex("00 01 00 04 18 10 00 00"));
  CMessageTypeBitmapTlv bitmapOfType4(&status, id0AsType4.data());
  EXPECT_EQ(status, TLV_ERROR_BAD_PARAMETER);
  EXPECT_TRUE(lines().empty());

  const Bytes answer = received("05 00", hex("00 01 00 04 18 10 00 00"));
  CMessageTypeBitmapTlv accepted(&status, answer.data());
  EXPECT_EQ(status, 0);
  uint32_t granted = 0;
  EXPECT_EQ(accepted.GetMessageTypeBitmap(&granted), 0);
  EXPECT_EQ(granted, 0x1018u);
}

TEST_F(IpcTlv, U32GettersReadShortValuesAsTheirOwnNumber) {
  struct Case {
    const char* name;
    Bytes attribute;
    int status;
    uint32_t state;
  };
  const Case cases[] = {
      {"exactly 4 bytes", hex("00 01 00 04 04 03 02 01"), 0, 0x01020304},
      {"5 bytes", hex("00 01 00 05 01 02 03 04 05"), TLV_ERROR_INSUFFICIENT_BUFFER, 0},
      {"1 byte", hex("00 01 00 01 03"), 0, 3},
      {"2 bytes", hex("00 01 00 02 03 01"), 0, 0x0103},
      {"absent", hex("80 02 00 01"), TLV_ERROR_NO_ATTRIBUTE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = received("84 0F", c.attribute);
    int status = -1;
    CStateTlv reply(&status, bytes.data());
    ASSERT_EQ(status, 0);
    uint32_t state = 0xFFFFFFFF;  // what the caller's variable held before
    EXPECT_EQ(reply.getSessionState(&state), c.status);
    EXPECT_EQ(state, c.state);
  }
}

TEST_F(IpcTlv, MessageTypeAccessorsReadWhatTheySet) {
  int status = -1;
  CMessageTypeBitmapTlv message(&status, 0x18u);
  uint32_t value = 1;
  bool flag = true;
  EXPECT_EQ(message.GetActiveClientPolicy(&value), TLV_ERROR_NO_ATTRIBUTE);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(message.GetNumSameAppRegistration(&value), TLV_ERROR_NO_ATTRIBUTE);
  EXPECT_EQ(message.GetNotificationFlag(&flag), TLV_ERROR_NO_ATTRIBUTE);
  EXPECT_FALSE(flag);

  EXPECT_EQ(message.SetNotificationFlag(false), 0);
  EXPECT_EQ(message.GetNotificationFlag(&flag), 0);
  EXPECT_FALSE(flag);
  EXPECT_EQ(message.SetActiveClientPolicy(0xA1B2C3D4), 0);
  EXPECT_EQ(message.GetActiveClientPolicy(&value), 0);
  EXPECT_EQ(value, 0xA1B2C3D4u);
  EXPECT_EQ(message.SetNumSameAppRegistration(2), 0);
  EXPECT_EQ(message.GetNumSameAppRegistration(&value), 0);
  EXPECT_EQ(value, 2u);

  const Bytes flagged = received("05 00", hex("00 01 00 04 00 00 00 00 80 03 00 05"));
  CMessageTypeBitmapTlv notification(&status, flagged.data());
  EXPECT_EQ(notification.GetNotificationFlag(&flag), 0);
  EXPECT_TRUE(flag) << "any non-zero short value";
  const Bytes longFlag = received("05 00", hex("00 03 00 01 01"));
  CMessageTypeBitmapTlv wrongForm(&status, longFlag.data());
  EXPECT_EQ(wrongForm.GetNotificationFlag(&flag), TLV_ERROR_NOT_TV_FIELD);
  EXPECT_FALSE(flag);
}

TEST_F(IpcTlv, ApplicationNameIsTheTextUpToTheFirstNul) {
  struct Case {
    const char* name;
    Bytes payload;
    int status;
    std::string text;
  };
  const Case cases[] = {
      {"absent", hex("00 01 00 04 00 00 00 00"), TLV_ERROR_NO_ATTRIBUTE, ""},
      {"length 0", hex("00 02 00 00"), 0, ""},
      {"abc and its NUL", hex("00 02 00 04 61 62 63 00"), 0, "abc"},
      {"abc without a NUL", hex("00 02 00 03 61 62 63"), 0, "ab"},
      {"NUL inside", hex("00 02 00 04 61 00 62 00"), 0, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = received("05 00", c.payload);
    int status = -1;
    CMessageTypeBitmapTlv message(&status, bytes.data());
    ASSERT_EQ(status, 0);
    std::string name = "stale";
    EXPECT_EQ(message.GetApplicationName(&name), c.status);
    EXPECT_EQ(name, c.text);
  }
  EXPECT_EQ(testctl::unzeroedHeapFrees(), 0u) << "the scratch buffer is wiped too";
}

TEST_F(IpcTlv, NameScratchBufferIsWipedAndItsFailureReported) {
  const Bytes bytes = received("05 00", hex("00 02 00 04 61 62 63 00"));
  int status = -1;
  CMessageTypeBitmapTlv message(&status, bytes.data());
  std::string name;
  ASSERT_EQ(message.GetApplicationName(&name), 0);
  EXPECT_EQ(testctl::recentHeapFreeSizes().back(), 4u);
  EXPECT_EQ(testctl::unzeroedHeapFrees(), 0u);

  testctl::armFault("HeapAlloc", 1, 0);
  name = "stale";
  EXPECT_EQ(message.GetApplicationName(&name), TLV_ERROR_MEMALLOC_FAILED);
  EXPECT_EQ(name, "");

  const Bytes withoutName = received("05 00", hex("80 03 00 01"));
  CMessageTypeBitmapTlv without(&status, withoutName.data());
  testctl::armFault("HeapAlloc", 1, 0);
  EXPECT_EQ(without.GetApplicationName(&name), TLV_ERROR_NO_ATTRIBUTE) << "no scratch buffer for an absent name";
}

TEST_F(IpcTlv, LongestNameFitsItsAttributeButNotAMessage) {
  int status = -1;
  CMessageTypeBitmapTlv message(&status, 0x1018u);
  EXPECT_EQ(message.SetApplicationName(std::string(70000, 'n')), TLV_ERROR_MAX_VALUE_LEN_EXCEEDED);
  EXPECT_EQ(message.SetApplicationName(std::string(65535, 'n')), TLV_ERROR_MAX_VALUE_LEN_EXCEEDED);
  std::string stored;
  EXPECT_EQ(message.GetApplicationName(&stored), TLV_ERROR_NO_ATTRIBUTE) << "nothing was stored";
  ASSERT_EQ(message.SetApplicationName(std::string(65534, 'n')), 0);
  EXPECT_EQ(message.GetApplicationName(&stored), 0);
  EXPECT_EQ(stored.size(), 65534u);

  size_t live = testctl::liveHeapBlocks();
  uint8_t* wire = reinterpret_cast<uint8_t*>(0x1);
  EXPECT_EQ(message.getIpcMessage(&wire), GLOBAL_ERROR_BAD_PARAMETER);
  EXPECT_EQ(wire, nullptr);
  EXPECT_EQ(testctl::liveHeapBlocks(), live);
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_TRUE(endsWith(lines()[0], "\nInvalid IPC message: id 0, type 5, size 65547 (max 65535)")) << lines()[0];
  EXPECT_TRUE(contains(lines()[1], functionPart("CIPCTLV::getIpcMessage")));
  EXPECT_TRUE(contains(lines()[1], invokedPart("CIpcMessage::buildIpcMessage", GLOBAL_ERROR_BAD_PARAMETER)));
}

TEST_F(IpcTlv, PayloadSumAbove16BitsIsRefusedByTheBuilder) {
  Bytes value(40000, 0x22);
  int status = -1;
  CIPCTLV message(&status, 1u, 2u, 0u);
  ASSERT_EQ(message.AddAttribute(1, 40000, value.data()), 0);
  ASSERT_EQ(message.AddAttribute(2, 40000, value.data()), 0);
  uint8_t* wire = nullptr;
  EXPECT_EQ(message.getIpcMessage(&wire), GLOBAL_ERROR_BAD_PARAMETER);
  EXPECT_EQ(wire, nullptr);
  ASSERT_FALSE(lines().empty());
  EXPECT_TRUE(endsWith(lines()[0], "\nInvalid IPC message: id 1, type 2, size 80008 (max 65535)")) << lines()[0];
}

TEST_F(IpcTlv, AllocationFailuresInMessagesLeaveNothingBehind) {
  int status = -1;
  CStateTlv request(&status);
  ASSERT_EQ(request.setUserTunnelStateOnly(), 0);
  testctl::armFault("HeapAlloc", 1, 0);
  uint8_t* wire = reinterpret_cast<uint8_t*>(0x1);
  EXPECT_EQ(request.getIpcMessage(&wire), GLOBAL_ERROR_MEMALLOC_FAILED);
  EXPECT_EQ(wire, nullptr);
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_TRUE(contains(lines()[1], invokedPart("CIpcMessage::buildIpcMessage", GLOBAL_ERROR_MEMALLOC_FAILED)));
  EXPECT_EQ(testctl::liveHeapBlocks(), 1u) << "only the attribute's value";
  EXPECT_EQ(hexText(wireOf(request)).substr(72), "04 0F 00 11 00 01 01") << "the message is intact";

  testctl::armFault("HeapAlloc", 1, 0);
  EXPECT_EQ(request.setUserTunnelStateOnly(), TLV_ERROR_MEMALLOC_FAILED);

  testctl::armFault("HeapAlloc", 1, 0);
  CMessageTypeBitmapTlv bitmap(&status, 0x18u);
  EXPECT_EQ(status, TLV_ERROR_MEMALLOC_FAILED);
  EXPECT_TRUE(contains(lines().back(), functionPart("CMessageTypeBitmapTlv::CMessageTypeBitmapTlv")));
  EXPECT_TRUE(contains(lines().back(), invokedPart("CIPCTLV::AddAttribute", TLV_ERROR_MEMALLOC_FAILED)));

  testctl::armFault("HeapAlloc", 1, 0);
  CStateTlv reply(&status, kStateReply.data());
  EXPECT_EQ(status, TLV_ERROR_MEMALLOC_FAILED);
  EXPECT_TRUE(contains(lines().back(), invokedPart("CTLV::SetTLV", TLV_ERROR_MEMALLOC_FAILED)));
  uint32_t state = 1;
  EXPECT_EQ(reply.getSessionState(&state), TLV_ERROR_NO_ATTRIBUTE);
}
