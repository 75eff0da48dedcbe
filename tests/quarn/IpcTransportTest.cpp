// The IPC transport against a scripted peer on the aliased depot port:
// connecting, framing, reply matching, closing and the unused callbacks.
#include "IpcTransportFixture.h"

#include <gmock/gmock.h>

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

TEST_F(IpcTransportTest, ConnectsReadsAMessageAndMatchesTheReplyToItsRequest) {
  std::string unsolicited = wireMessage(14, 4, false, 0, 0, 0, "\x01\x02\x03\x04");
  connectTo({ScriptedPeer::send(unsolicited), ScriptedPeer::expectMessage(),
             ScriptedPeer::reply([](const std::string& request) {
               return wireMessage(15, 4, true, ipcwire::word(request, 8), ipcwire::word(request, 16), 77, "\x05");
             }),
             ScriptedPeer::readToEnd()});
  ASSERT_TRUE(pumpUntilEvents(1));
  EXPECT_EQ(owner_.events[0].message, unsolicited);
  CScopedIpcMessage request = messageBuffer(wireMessage(15, 4, false, 0xFFFFFFFF, 0, 0, "\x11\x01\x00\x01"));
  ASSERT_EQ(transport_->writeIpc(request.get()), 0);
  EXPECT_EQ(transport_->pendingReplyCount(), 1u);
  ASSERT_TRUE(pumpUntilEvents(2));
  EXPECT_EQ(owner_.events[1].status, 0);
  EXPECT_EQ(ipcwire::word(owner_.events[1].message, 20), 77u);
  EXPECT_EQ(transport_->pendingReplyCount(), 0u);
  terminateAndFinish();
  std::vector<std::string> received = peer_->messages();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1], ipcwire::closingMessage());
  EXPECT_TRUE(peer_->sawEnd());
}
