// How the transport frames what the peer sends, however it is cut into
// pieces, and how it matches replies against its pending requests.
#include "IpcTransportFixture.h"

#include <gmock/gmock.h>

using testing::ElementsAreArray;

namespace {

const std::string kFirst = wireMessage(14, 4, false, 0, 0, 0, "abcd");
const std::string kSecond = wireMessage(16, 4, false, 0, 0, 0, "xyz");
const std::string kEmpty = wireMessage(14, 4, false, 0, 0, 0, "");

// What the owner heard: the message, or "failure <status>" for a null one.
std::vector<std::string> heard(const std::vector<IpcEvent>& events) {
  std::vector<std::string> out;
  for (const IpcEvent& event : events) {
    char status[16];
    std::snprintf(status, sizeof status, "0x%08X", static_cast<unsigned>(event.status));
    out.push_back(event.nullMessage ? std::string("failure ") + status : event.message);
  }
  return out;
}

std::string failure(int status) {
  char text[24];
  std::snprintf(text, sizeof text, "failure 0x%08X", static_cast<unsigned>(status));
  return text;
}

struct FramingCase {
  const char* name;
  std::string bytes;
  std::vector<size_t> chunks;
  bool peerCloses;
  std::vector<std::string> owner;
  std::vector<std::string> lines;
};

std::vector<size_t> byteByByte(size_t count) { return std::vector<size_t>(count, 1); }

const std::string kLargest = wireMessage(14, 4, false, 0, 0, 0, std::string(65535 - 26, 'p'));
const std::string kTooLarge = ipcwire::header(14, 4, false, 0, 0, 0, 65536 - 26);
const std::string kBothLengthsFull = ipcwire::header(14, 4, false, 0, 0, 0, 0xFFFF, 0xFFFF);
const std::string kLongHeader = ipcwire::header(14, 4, false, 0, 0, 0, 4, 30) + "hhhhabcd";
const std::string kShortHeaderTypes = ipcwire::header(0, 5, false, 0, 0, 0, 10, 20) + "0123";
const std::string kBadMagic = "OTVY" + kFirst.substr(4);

const char* const kRead = "CIpcTransport::OnSocketReadComplete";

std::vector<FramingCase> framingCases() {
  return {
      {"OneSegment", kFirst, {}, false, {kFirst}, {}},
      {"HeaderSplitTenSixteen", kFirst, {10, 16}, false, {kFirst}, {}},
      {"ByteByByte", kFirst, byteByByte(kFirst.size()), false, {kFirst}, {}},
      {"HeaderOnlyMessage", kEmpty, {}, false, {kEmpty}, {}},
      {"TwoMessagesInOneSegment", kFirst + kSecond, {}, false, {kFirst, kSecond}, {}},
      {"LargestMessage", kLargest, {}, false, {kLargest}, {}},
      {"OneByteTooLarge", kTooLarge, {}, false, {failure(IPCTRANSPORT_ERROR_INVALID_MESSAGE_LENGTH)},
       {std::string("W ") + kRead + " | Message too large (65536, maximum expected 65535)"}},
      {"BothLengthsFull", kBothLengthsFull, {}, false, {failure(IPCTRANSPORT_ERROR_INVALID_MESSAGE_LENGTH)},
       {std::string("W ") + kRead + " | Message too large (131070, maximum expected 65535)"}},
      {"BadMagic", kBadMagic, {}, false, {failure(IPCTRANSPORT_ERROR_BAD_ID_TAG)}, {}},
      {"HeaderLengthAbove26", kLongHeader + kSecond, {}, false, {kLongHeader, kSecond}, {}},
      {"HeaderLengthBelow26", kShortHeaderTypes, {}, false, {failure(TLV_ERROR_INVALID_BUFFER)},
       {std::string("E ") + kRead + " | CMessageTypeBitmapTlv | " + failure(TLV_ERROR_INVALID_BUFFER).substr(8)}},
      {"PayloadCutByClose", kFirst.substr(0, 28), {26}, true, {failure(SOCKETTRANSPORT_ERROR_TRANSPORT_SHUTDOWN)},
       {std::string("E ") + kRead + " | CSocketTransport::readSocket | 0xFE1E0010"}},
      {"HeaderCutByClose", kFirst.substr(0, 12), {}, true, {failure(SOCKETTRANSPORT_ERROR_TRANSPORT_SHUTDOWN)},
       {std::string("E ") + kRead + " | CSocketTransport::readSocket | 0xFE1E0010"}},
  };
}

void PrintTo(const FramingCase& c, std::ostream* out) { *out << c.name; }

class Framing : public IpcTransportTest, public testing::WithParamInterface<FramingCase> {};

}  // namespace

TEST_P(Framing, OwnerReceivesWhatTheHeadersFrame) {
  const FramingCase& c = GetParam();
  size_t heapBlocks = testctl::liveHeapBlocks();
  connectTo({ScriptedPeer::send(c.bytes, c.chunks), c.peerCloses ? ScriptedPeer::close() : ScriptedPeer::readToEnd()});
  ASSERT_TRUE(pumpUntilEvents(c.owner.size()));
  // Whatever else would come has had its chance.
  for (int i = 0; i < 5; ++i) pumpOnce();
  EXPECT_THAT(heard(owner_.events), ElementsAreArray(c.owner));
  EXPECT_EQ(transport_->outstandingPayload, nullptr);
  EXPECT_EQ(testctl::liveHeapBlocks(), heapBlocks) << "no payload buffer outlives its read";
  terminateAndFinish();
  EXPECT_THAT(transportLines(lines()), ElementsAreArray(c.lines));
}

INSTANTIATE_TEST_SUITE_P(Table, Framing, testing::ValuesIn(framingCases()),
                         [](const testing::TestParamInfo<FramingCase>& info) { return info.param.name; });

namespace {

struct MatchingCase {
  const char* name;
  uint32_t requestToken;
  // The reply's words 1 to 3 from the request's.
  std::function<std::vector<uint32_t>(uint32_t, uint32_t, uint32_t)> replyWords;
  bool delivered;
  size_t pendingAfter;
  std::vector<std::string> lines;
};

const std::string kUnmatched =
    std::string("E ") + kRead + " | CIpcTransport::verifyResponseInfo | 0xFE04000B";

std::vector<MatchingCase> matchingCases() {
  return {
      {"AllWordsEqual", 0xFFFFFFFF, [](uint32_t w1, uint32_t w2, uint32_t w3) { return std::vector<uint32_t>{w1, w2, w3}; },
       true, 0, {}},
      {"Word3Differs", 0xFFFFFFFF, [](uint32_t w1, uint32_t w2, uint32_t) { return std::vector<uint32_t>{w1, w2, 99}; },
       true, 0, {}},
      {"Word2Differs", 0xFFFFFFFF,
       [](uint32_t w1, uint32_t w2, uint32_t w3) { return std::vector<uint32_t>{w1, w2 + 1, w3}; }, false, 1,
       {kUnmatched}},
      {"TokenZero", 0xFFFFFFFF, [](uint32_t, uint32_t w2, uint32_t w3) { return std::vector<uint32_t>{0, w2, w3}; },
       false, 1, {kUnmatched}},
      {"HandlerToken", 0x1234, [](uint32_t w1, uint32_t w2, uint32_t w3) { return std::vector<uint32_t>{w1, w2, w3}; },
       false, 0, {std::string("E ") + kRead + " | No response handler for reply token 0x00001234; reply dropped"}},
  };
}

void PrintTo(const MatchingCase& c, std::ostream* out) { *out << c.name; }

class Matching : public IpcTransportTest, public testing::WithParamInterface<MatchingCase> {};

}  // namespace

TEST_P(Matching, ReplyReachesTheOwnerOnlyWhenWords1And2Match) {
  const MatchingCase& c = GetParam();
  auto reply = [c](const std::string& request) {
    std::vector<uint32_t> words = c.replyWords(ipcwire::word(request, 8), ipcwire::word(request, 16),
                                               ipcwire::word(request, 20));
    return wireMessage(15, 4, true, words[0], words[1], words[2], "ok") + kSecond;
  };
  connectTo({ScriptedPeer::expectMessage(), ScriptedPeer::reply(reply), ScriptedPeer::readToEnd()});
  CScopedIpcMessage request = messageBuffer(wireMessage(15, 4, false, c.requestToken, 0, 5, "?"));
  ASSERT_EQ(transport_->writeIpc(request.get()), 0);
  // The message behind the reply arrives either way: reading went on.
  ASSERT_TRUE(pumpUntil([&] { return !owner_.events.empty() && owner_.events.back().message == kSecond; }));
  ASSERT_EQ(owner_.events.size(), c.delivered ? 2u : 1u);
  if (c.delivered) {
    EXPECT_EQ(owner_.events[0].message.substr(24), "\x84\x0Fok") << "the reply, type byte with its response flag";
  }
  EXPECT_EQ(transport_->pendingReplyCount(), c.pendingAfter);
  EXPECT_THAT(transportLines(lines()), ElementsAreArray(c.lines));
  terminateAndFinish();
}

INSTANTIATE_TEST_SUITE_P(Table, Matching, testing::ValuesIn(matchingCases()),
                         [](const testing::TestParamInfo<MatchingCase>& info) { return info.param.name; });
