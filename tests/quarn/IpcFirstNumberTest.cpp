// Runs in a process of its own: the sequence numbers are the process's, and
// no other test may have taken one first.
#include "IpcTransportFixture.h"

TEST_F(IpcTransportTest, FirstNumberedRequestOfTheProcessCarriesOneAndTheNextTwo) {
  ASSERT_EQ(IpcSequenceNumber, 1u) << "nothing numbered a request before";
  connectTo({ScriptedPeer::expectMessage(), ScriptedPeer::expectMessage(), ScriptedPeer::readToEnd()});
  CScopedIpcMessage first = messageBuffer(wireMessage(15, 4, false, 0xFFFFFFFF, 0, 0, "?"));
  CScopedIpcMessage second = messageBuffer(wireMessage(15, 4, false, 0xFFFFFFFF, 0, 0, "?"));
  ASSERT_EQ(transport_->writeIpc(first.get()), 0);
  ASSERT_EQ(transport_->writeIpc(second.get()), 0);
  terminateAndFinish();
  std::vector<std::string> received = peer_->messages();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(ipcwire::word(received[0], 16), 1u);
  EXPECT_EQ(ipcwire::word(received[1], 16), 2u);
}
