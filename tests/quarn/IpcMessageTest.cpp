// Message buffers: the exact header bytes, the limits, receive buffers tied to
// their header, the wipe before every free, and the read-progress record.
#include "vpn/Common/IPC/IPCMessage.h"

#include "logging/ErrorNames.h"
#include "vpn/Common/TLV/IpcResponseInfo.h"

#include "WireBytes.h"
#include "testctl.h"

#include <cstring>

using namespace wirebytes;

namespace {

using IpcMessage = IpcLoggedTest;

uint8_t* const kUntouched = reinterpret_cast<uint8_t*>(0x1234);

struct HeaderCase {
  const char* name;
  uint32_t payloadSize;
  uint32_t id;
  uint32_t type;
  CIpcResponseInfo words;
  bool responseFlag;
  Bytes expected;
};

}  // namespace

TEST_F(IpcMessage, BuiltHeadersAreExactBytes) {
  const HeaderCase cases[] = {
      {"empty closing message", 0, 13, 5, {}, false, hex("4F 54 56 58 1A 00 00 00") + zeros(16) + hex("05 0D")},
      {"reply of type 31 with all words", 0, 255, 31, {1, 2, 3}, true,
       hex("4F 54 56 58 1A 00 00 00 01 00 00 00 00 00 00 00 02 00 00 00 03 00 00 00 9F FF")},
      {"request of type 5, payload left zero", 4, 0, 5, {0xFFFFFFFF, 0x01020304, 0xA0B0C0D0}, false,
       hex("4F 54 56 58 1A 00 04 00 FF FF FF FF 00 00 00 00 04 03 02 01 D0 C0 B0 A0 05 00 00 00 00 00")},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t* message = nullptr;
    ASSERT_EQ(CIpcMessage::buildIpcMessage(c.payloadSize, c.id, c.type, c.words, c.responseFlag, &message), 0);
    CScopedIpcMessage owner(message);
    EXPECT_EQ(hexText(messageBytes(message, 26 + c.payloadSize)), hexText(c.expected));
    EXPECT_EQ(HeapSize(GetProcessHeap(), 0, message), 26u + c.payloadSize);
  }
  EXPECT_TRUE(lines().empty());
}

TEST_F(IpcMessage, LargestPayloadBuildsAndEveryOutOfRangeFieldIsRefusedBeforeAllocating) {
  uint8_t* largest = nullptr;
  ASSERT_EQ(CIpcMessage::buildIpcMessage(65535, 0, 0, {}, false, &largest), 0);
  CScopedIpcMessage owner(largest);
  EXPECT_EQ(largest[6], 0xFF);
  EXPECT_EQ(largest[7], 0xFF);
  EXPECT_EQ(CIpcMessage::getMessageSize(largest), 65561u);

  struct Refused {
    uint32_t payloadSize, id, type;
    const char* text;
  };
  const Refused refused[] = {
      {65536, 0, 0, "Invalid IPC message: id 0, type 0, size 65536 (max 65535)"},
      {0, 256, 0, "Invalid IPC message: id 256, type 0, size 0 (max 65535)"},
      {0, 0, 32, "Invalid IPC message: id 0, type 32, size 0 (max 65535)"},
      {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, "Invalid IPC message: id 4294967295, type 4294967295, size 4294967295 (max 65535)"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.text);
    unsigned allocations = testctl::callCount("HeapAlloc");
    size_t logged = lines().size();
    uint8_t* message = kUntouched;
    EXPECT_EQ(CIpcMessage::buildIpcMessage(r.payloadSize, r.id, r.type, {}, false, &message), GLOBAL_ERROR_BAD_PARAMETER);
    EXPECT_EQ(message, kUntouched);
    EXPECT_EQ(testctl::callCount("HeapAlloc"), allocations);
    ASSERT_EQ(lines().size(), logged + 1);
    EXPECT_TRUE(contains(lines().back(), functionPart("CIpcMessage::buildIpcMessage"))) << lines().back();
    EXPECT_TRUE(endsWith(lines().back(), std::string("\n") + r.text)) << lines().back();
    EXPECT_EQ(sink_->lines().back().level, 'E');
  }
}

TEST_F(IpcMessage, FailedAllocationIsLoggedAndReturnsNothing) {
  const Bytes header = hex("4F 54 56 58 1A 00 04 00") + zeros(18);
  testctl::armFault("HeapAlloc", 1, 0);
  uint8_t* message = kUntouched;
  EXPECT_EQ(CIpcMessage::buildIpcMessage(4, 15, 4, {}, false, &message), GLOBAL_ERROR_MEMALLOC_FAILED);
  EXPECT_EQ(message, kUntouched);
  testctl::armFault("HeapAlloc", 1, 0);
  EXPECT_EQ(CIpcMessage::buildIpcMessage(header.data(), 30, &message), GLOBAL_ERROR_MEMALLOC_FAILED);
  EXPECT_EQ(message, kUntouched);

  ASSERT_EQ(lines().size(), 2u);
  for (const std::string& line : lines()) {
    EXPECT_TRUE(contains(line, functionPart("CIpcMessage::buildIpcMessage"))) << line;
    EXPECT_TRUE(contains(line, invokedPart("HeapAlloc", GLOBAL_ERROR_MEMALLOC_FAILED))) << line;
  }
  EXPECT_EQ(testctl::liveHeapBlocks(), 0u);
}

TEST_F(IpcMessage, ReceiveBufferCopiesTheHeaderAndZeroesTheRest) {
  const Bytes header = hex("4F 54 56 58 1A 00 04 00 FF FF FF FF AA AA AA AA 01 00 00 00 09 00 00 00 84 0F");
  uint8_t* message = nullptr;
  ASSERT_EQ(CIpcMessage::buildIpcMessage(header.data(), 30, &message), 0);
  CScopedIpcMessage owner(message);
  EXPECT_EQ(hexText(messageBytes(message, 30)), hexText(header + zeros(4)));
  EXPECT_EQ(HeapSize(GetProcessHeap(), 0, message), 30u);
}

TEST_F(IpcMessage, ReceiveBufferIsRefusedUnlessItsSizeIsTheHeadersSum) {
  // The wipe trusts the header; a buffer of any other size would make it
  // write past the block or leave bytes behind.
  const Bytes header26Plus10 = hex("4F 54 56 58 1A 00 0A 00") + zeros(18);
  const Bytes header26Plus65510 = hex("4F 54 56 58 1A 00 E6 FF") + zeros(18);
  const Bytes header26Plus65509 = hex("4F 54 56 58 1A 00 E5 FF") + zeros(18);
  const Bytes header26Plus0 = hex("4F 54 56 58 1A 00 00 00") + zeros(18);
  struct Case {
    const char* name;
    const uint8_t* header;
    uint32_t total;
    int status;
  };
  const Case cases[] = {
      {"26 + 10, total 36", header26Plus10.data(), 36, 0},
      {"26 + 10, total 30", header26Plus10.data(), 30, GLOBAL_ERROR_BAD_PARAMETER},
      {"26 + 10, total 40", header26Plus10.data(), 40, GLOBAL_ERROR_BAD_PARAMETER},
      {"26 + 65509, total 65535", header26Plus65509.data(), 65535, 0},
      {"26 + 65510, total 65536", header26Plus65510.data(), 65536, GLOBAL_ERROR_BAD_PARAMETER},
      {"26 + 0, total 26", header26Plus0.data(), 26, GLOBAL_ERROR_BAD_PARAMETER},
      {"null header", nullptr, 36, GLOBAL_ERROR_BAD_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned allocations = testctl::callCount("HeapAlloc");
    uint8_t* message = kUntouched;
    EXPECT_EQ(CIpcMessage::buildIpcMessage(c.header, c.total, &message), c.status);
    if (c.status == 0) {
      EXPECT_EQ(HeapSize(GetProcessHeap(), 0, message), c.total);
      CIpcMessage::destroyIpcMessage(message);
    } else {
      EXPECT_EQ(message, kUntouched);
      EXPECT_EQ(testctl::callCount("HeapAlloc"), allocations);
    }
  }
  EXPECT_TRUE(lines().empty()) << "the caller logs";
}

TEST_F(IpcMessage, WipeZeroesExactlyTheMessageBeforeItsFree) {
  uint8_t* built = nullptr;
  ASSERT_EQ(CIpcMessage::buildIpcMessage(5, 15, 4, {0xFFFFFFFF, 0, 0}, false, &built), 0);
  std::memcpy(built + 26, hex("00 11 00 01 01").data(), 5);
  CIpcMessage::destroyIpcMessage(built);
  EXPECT_EQ(testctl::recentHeapFreeSizes(), std::vector<size_t>{31});

  const Bytes header = hex("4F 54 56 58 1A 00 E5 FF FF FF FF FF") + zeros(12) + hex("84 0F");
  uint8_t* received = nullptr;
  ASSERT_EQ(CIpcMessage::buildIpcMessage(header.data(), 65535, &received), 0);
  std::memset(received + 26, 0xAB, 65509);
  {
    CScopedIpcMessage owner(received);
  }
  EXPECT_EQ(testctl::recentHeapFreeSizes(), (std::vector<size_t>{31, 65535}));
  EXPECT_EQ(testctl::unzeroedHeapFrees(), 0u);
  EXPECT_EQ(testctl::liveHeapBlocks(), 0u);

  CIpcMessage::destroyIpcMessage(nullptr);
  EXPECT_EQ(testctl::recentHeapFreeSizes().size(), 2u) << "null is a no-op";
}

TEST_F(IpcMessage, ScopedOwnerFreesWhatItHoldsWhenGivenAnother) {
  CScopedIpcMessage owner;
  ASSERT_EQ(CIpcMessage::buildIpcMessage(0, 13, 5, {}, false, owner.outPointer()), 0);
  ASSERT_EQ(CIpcMessage::buildIpcMessage(1, 13, 5, {}, false, owner.outPointer()), 0);
  EXPECT_EQ(testctl::liveHeapBlocks(), 1u);
  EXPECT_EQ(testctl::recentHeapFreeSizes(), std::vector<size_t>{26});
  uint8_t* released = owner.release();
  EXPECT_EQ(owner.get(), nullptr);
  CIpcMessage::destroyIpcMessage(released);
  EXPECT_EQ(testctl::liveHeapBlocks(), 0u);
}

TEST(PacketMetaData, CountsUpToItsCapacityAndNeverWraps) {
  uint8_t buffer[26];
  int status = -1;
  CPacketMetaData record(&status, buffer, sizeof buffer);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(record.addDataLength(20), 0);
  EXPECT_EQ(record.addDataLength(6), 0);
  EXPECT_EQ(record.length(), 26u);
  EXPECT_EQ(record.addDataLength(1), GLOBAL_ERROR_BAD_PARAMETER);
  EXPECT_EQ(record.length(), 26u) << "a refused count leaves the record unchanged";

  record.reset();
  EXPECT_EQ(record.buffer(), buffer);
  EXPECT_EQ(record.capacity(), 26u);
  EXPECT_EQ(record.offset(), 0u);
  EXPECT_EQ(record.length(), 0u);
  EXPECT_FALSE(record.flag());

  EXPECT_EQ(record.addDataLength(0xFFFFFFFF), GLOBAL_ERROR_BAD_PARAMETER);
  EXPECT_EQ(record.addDataLength(10), 0);
  // 10 + 0xFFFFFFF7 wraps to 1 in 32 bits, which a plain sum would accept.
  EXPECT_EQ(record.addDataLength(0xFFFFFFF7), GLOBAL_ERROR_BAD_PARAMETER);
  EXPECT_EQ(record.length(), 10u);
}

TEST(PacketMetaData, NullBufferIsABadParameter) {
  int status = 0;
  CPacketMetaData record(&status, nullptr, 26);
  EXPECT_EQ(status, GLOBAL_ERROR_BAD_PARAMETER);
}
