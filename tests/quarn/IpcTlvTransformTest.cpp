// Attribute values through a value transform: a fake that appends a byte on
// the way out and drops it on the way in, with switches for failure and
// for the size of its results.
#include "vpn/Common/TLV/IPCTLV.h"

#include "logging/ErrorNames.h"
#include "vpn/Common/TLV/MessageTypeBitmapTlv.h"

#include "WireBytes.h"

#include <cstring>

using namespace wirebytes;

namespace {

constexpr int kCryptFailure = 0x0000ABCD;

class FakeCrypt : public IDataCrypt {
 public:
  int EncryptDataAlloc(const uint8_t* value, uint16_t length, uint8_t** result, uint32_t* resultLength) override {
    Bytes out(value, value + length);
    out.push_back(0xEE);
    return produce(out, result, resultLength);
  }
  int DecryptData(const uint8_t* value, uint16_t length, uint8_t** result, uint32_t* resultLength) override {
    Bytes out(value, value + length);
    if (!out.empty()) out.pop_back();
    return produce(out, result, resultLength);
  }
  void FreeCryptData(uint8_t* buffer, uint32_t kind) override {
    freedKinds.push_back(kind);
    delete[] buffer;
  }
  void ReleaseCrypt() override { ++releases; }

  bool fail = false;
  bool bufferWithFailure = false;
  uint32_t resultSize = 0;  // when set, every result has this many bytes
  std::vector<uint32_t> freedKinds;
  int releases = 0;

 private:
  int produce(Bytes out, uint8_t** result, uint32_t* resultLength) {
    if (resultSize) out.resize(resultSize, 0x55);
    if (fail && !bufferWithFailure) return kCryptFailure;
    *result = new uint8_t[out.size() + 1];
    std::memcpy(*result, out.data(), out.size());
    *resultLength = static_cast<uint32_t>(out.size());
    return fail ? kCryptFailure : 0;
  }
};

// Holds the fake for the message without handing over its lifetime.
class CryptMessage : public IpcLoggedTest {
 protected:
  void SetUp() override {
    IpcLoggedTest::SetUp();
    message_.setDataCrypt(&crypt_);
  }

  FakeCrypt crypt_;
  int status_ = -1;
  CMessageTypeBitmapTlv message_{&status_, 0x18u};  // its bitmap went in before the transform
};

Bytes payloadOf(CTLV& list) {
  uint32_t size = 0;
  list.GetTLV(nullptr, &size);
  Bytes out(size);
  list.GetTLV(out.data(), &size);
  return out;
}

}  // namespace

TEST_F(CryptMessage, ValuesGoOutTransformedAndComeBackRestored) {
  const Bytes abc = hex("61 62 63");
  ASSERT_EQ(message_.AddAttribute(2, 3, abc.data()), 0);
  ASSERT_EQ(message_.AddAttribute(3, 0x0102), 0);
  EXPECT_EQ(hexText(payloadOf(message_)), "00 01 00 04 18 00 00 00 00 02 00 04 61 62 63 EE 00 03 00 03 02 01 EE")
      << "the short value travels as its two bytes, low first";
  EXPECT_EQ(crypt_.freedKinds, (std::vector<uint32_t>{0, 0}));

  crypt_.freedKinds.clear();
  uint16_t type = 0, length = 3, value = 0;
  uint8_t copy[3] = {};
  EXPECT_EQ(message_.GetAttribute(1, &type, &length, copy), 0);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(hexText(Bytes(copy, copy + 3)), "61 62 63");
  length = 2;
  EXPECT_EQ(message_.GetAttribute(1, &type, &length, copy), TLV_ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(length, 3) << "the restored length is needed";
  EXPECT_EQ(message_.GetAttribute(2, &type, &value), 0);
  EXPECT_EQ(value, 0x0102);
  EXPECT_EQ(crypt_.freedKinds, (std::vector<uint32_t>{1, 1, 1}));

  // Lookups by type go through the transform as well.
  std::string name;
  bool flag = false;
  EXPECT_EQ(message_.GetApplicationName(&name), 0);
  EXPECT_EQ(name, "ab") << "the restored value has no NUL of its own";
  EXPECT_EQ(message_.GetNotificationFlag(&flag), 0);
  EXPECT_TRUE(flag);
  EXPECT_TRUE(lines().empty());
}

TEST_F(CryptMessage, ShortReadsTakeTwoBytesAtMost) {
  const Bytes one = hex("05");
  const Bytes three = hex("01 02 03");
  ASSERT_EQ(message_.AddAttribute(3, 1, one.data()), 0);
  ASSERT_EQ(message_.AddAttribute(4, 3, three.data()), 0);
  uint16_t type = 0, value = 0xFFFF;
  EXPECT_EQ(message_.GetAttribute(1, &type, &value), 0);
  EXPECT_EQ(value, 5) << "a one-byte value reads as its own number";
  EXPECT_EQ(message_.GetAttribute(2, &type, &value), TLV_ERROR_NOT_TV_FIELD);
  const uint8_t* view = nullptr;
  uint16_t length = 0;
  EXPECT_EQ(message_.GetAttribute(1, &type, &length, &view), TLV_ERROR_NOT_IMPLEMENTED);
}

TEST_F(CryptMessage, FailuresAreLoggedAndEveryResultBufferIsHandedBack) {
  struct Case {
    const char* name;
    bool fail, bufferWithFailure;
    uint32_t resultSize;
    int status;
    std::string logged;
    std::vector<uint32_t> freed;
  };
  const Case cases[] = {
      {"failure", true, false, 0, kCryptFailure, invokedPart("IDataCrypt::EncryptDataAlloc", kCryptFailure), {}},
      {"failure with a buffer", true, true, 0, kCryptFailure,
       invokedPart("IDataCrypt::EncryptDataAlloc", kCryptFailure), {0}},
      {"oversized result", false, false, 65536, TLV_ERROR_MAX_VALUE_LEN_EXCEEDED, "\nObfuscated value is greater 64K", {0}},
  };
  const Bytes abc = hex("61 62 63");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    crypt_.fail = c.fail;
    crypt_.bufferWithFailure = c.bufferWithFailure;
    crypt_.resultSize = c.resultSize;
    crypt_.freedKinds.clear();
    size_t logged = lines().size();
    EXPECT_EQ(message_.AddAttribute(2, 3, abc.data()), c.status);
    EXPECT_EQ(crypt_.freedKinds, c.freed);
    ASSERT_EQ(lines().size(), logged + 1);
    EXPECT_TRUE(contains(lines().back(), functionPart("CIPCTLV::AddAttribute"))) << lines().back();
    EXPECT_TRUE(contains(lines().back(), c.logged)) << lines().back();
    EXPECT_EQ(hexText(payloadOf(message_)), "00 01 00 04 18 00 00 00") << "nothing was added";
  }

  crypt_.fail = false;
  crypt_.resultSize = 0;
  crypt_.freedKinds.clear();
  size_t logged = lines().size();
  EXPECT_EQ(message_.AddAttribute(2, 3, nullptr), TLV_ERROR_INVALID_BUFFER);
  EXPECT_TRUE(crypt_.freedKinds.empty()) << "the transform never saw the missing value";
  EXPECT_EQ(lines().size(), logged) << "as without a transform, the caller logs";
  EXPECT_EQ(message_.AddAttribute(0x8002, 3, abc.data()), TLV_ERROR_INVALID_TYPE);
  EXPECT_EQ(crypt_.freedKinds, std::vector<uint32_t>{0});
  EXPECT_TRUE(contains(lines().back(), invokedPart("CTLV::AddAttribute", TLV_ERROR_INVALID_TYPE)));

  crypt_.resultSize = 65535;
  EXPECT_EQ(message_.AddAttribute(2, 3, abc.data()), 0) << "the largest result still fits its length field";
  EXPECT_EQ(payloadOf(message_).size(), 8u + 4 + 65535);
}

TEST_F(CryptMessage, RestoreFailuresAreLoggedAndEveryResultBufferIsHandedBack) {
  const Bytes abc = hex("61 62 63");
  ASSERT_EQ(message_.AddAttribute(2, 3, abc.data()), 0);
  uint16_t type = 0, length = 0xFFFF;
  Bytes room(0xFFFF);

  crypt_.freedKinds.clear();
  crypt_.resultSize = 65535;
  length = 0xFFFE;
  EXPECT_EQ(message_.GetAttribute(1, &type, &length, room.data()), TLV_ERROR_INSUFFICIENT_BUFFER)
      << "the largest result is only too long for the room";
  EXPECT_EQ(length, 0xFFFF);

  crypt_.resultSize = 65536;
  EXPECT_EQ(message_.GetAttribute(1, &type, &length, room.data()), TLV_ERROR_MAX_VALUE_LEN_EXCEEDED);
  EXPECT_TRUE(contains(lines().back(), functionPart("CIPCTLV::GetAttribute")));
  EXPECT_TRUE(endsWith(lines().back(), "\nunobfuscated value is greater 64K")) << lines().back();
  crypt_.resultSize = 0;

  crypt_.fail = crypt_.bufferWithFailure = true;
  EXPECT_EQ(message_.GetAttribute(1, &type, &length, room.data()), kCryptFailure);
  EXPECT_TRUE(contains(lines().back(), invokedPart("IDataCrypt::DecryptData", kCryptFailure)));
  EXPECT_EQ(crypt_.freedKinds, (std::vector<uint32_t>{1, 1, 1}));
  crypt_.fail = false;

  EXPECT_EQ(message_.GetAttribute(5, &type, &length, room.data()), TLV_ERROR_NO_MORE_DATA);
  EXPECT_TRUE(contains(lines().back(), invokedPart("CTLV::GetAttribute", TLV_ERROR_NO_MORE_DATA)));
  EXPECT_EQ(lines().size(), 3u);
}

TEST(CryptRelease, ReleasedOnceWhenTheMessageGoesAndWhenReplaced) {
  FakeCrypt first, second;
  {
    int status = -1;
    CIpcClosingTlv message(&status);
    message.setDataCrypt(&first);
    message.setDataCrypt(&first);
    EXPECT_EQ(first.releases, 0) << "setting the same transform again keeps it";
    message.setDataCrypt(&second);
    EXPECT_EQ(first.releases, 1);
    EXPECT_EQ(second.releases, 0);
  }
  EXPECT_EQ(first.releases, 1);
  EXPECT_EQ(second.releases, 1);
}
