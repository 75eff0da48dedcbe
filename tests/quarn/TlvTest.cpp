// TLV attributes and lists: wire bytes in both directions, hostile payloads,
// lookups and copies, 32-bit sizes, 15-bit types, wipes and allocation failures.
#include "vpn/Common/TLV/TLV.h"

#include "logging/ErrorNames.h"

#include "WireBytes.h"
#include "testctl.h"

#include <functional>

using namespace wirebytes;

namespace {

using Tlv = IpcLoggedTest;

// One attribute as a test reads it back: short ones as "S<type>=<value>",
// long ones as "L<type>:<hex bytes>".
std::string describe(CTLV& list) {
  std::string out;
  uint32_t index = 0;
  uint16_t type = 0;
  while (list.GetAttributeType(index, &type) == 0) {
    uint16_t value = 0;
    uint16_t length = 0;
    const uint8_t* bytes = nullptr;
    if (!out.empty()) out += " | ";
    if (list.GetAttribute(index, &type, &value) == 0) {
      out += "S" + std::to_string(type) + "=" + std::to_string(value);
    } else {
      EXPECT_EQ(list.GetAttribute(index, &type, &length, &bytes), 0);
      out += "L" + std::to_string(type) + ":" + hexText(Bytes(bytes, bytes + length));
    }
    if (list.GetNextIndex(&index)) break;
  }
  return out;
}

Bytes serialise(const CTLV& list) {
  uint32_t size = 0;
  int status = list.GetTLV(nullptr, &size);
  EXPECT_TRUE(status == 0 || status == TLV_ERROR_INSUFFICIENT_BUFFER);
  Bytes out(size);
  EXPECT_EQ(list.GetTLV(out.data(), &size), 0);
  EXPECT_EQ(size, out.size());
  return out;
}

struct WireCase {
  const char* name;
  std::function<void(CTLV&)> fill;
  Bytes wire;
  std::string list;
};

}  // namespace

TEST_F(Tlv, AttributesAndTheirWireBytesMatchInBothDirections) {
  const uint8_t one = 1;
  const uint8_t aa = 0xAA, bb = 0xBB;
  const WireCase cases[] = {
      {"short type 3 value 1", [](CTLV& l) { l.AddAttribute(3, 1); }, hex("80 03 00 01"), "S3=1"},
      {"long type 17 holding 01", [&](CTLV& l) { l.AddAttribute(17, 1, &one); }, hex("00 11 00 01 01"), "L17:01"},
      {"long type 2 of length 0", [](CTLV& l) { l.AddAttribute(2, 0, nullptr); }, hex("00 02 00 00"), "L2:"},
      {"two of one type, in order", [&](CTLV& l) { l.AddAttribute(1, 1, &aa), l.AddAttribute(1, 1, &bb); },
       hex("00 01 00 01 AA 00 01 00 01 BB"), "L1:AA | L1:BB"},
      {"largest types", [&](CTLV& l) { l.AddAttribute(0x7FFF, 1, &one), l.AddAttribute(0x7FFF, 0x0102); },
       hex("7F FF 00 01 01 FF FF 01 02"), "L32767:01 | S32767=258"},
      {"empty list", [](CTLV&) {}, Bytes{}, ""},
  };
  for (const WireCase& c : cases) {
    SCOPED_TRACE(c.name);
    CTLV built;
    c.fill(built);
    EXPECT_EQ(hexText(serialise(built)), hexText(c.wire));
    EXPECT_EQ(describe(built), c.list);

    CTLV parsed;
    const uint8_t none = 0;
    ASSERT_EQ(parsed.SetTLV(c.wire.empty() ? &none : c.wire.data(), static_cast<uint32_t>(c.wire.size())), 0);
    EXPECT_EQ(describe(parsed), c.list);
    EXPECT_EQ(hexText(serialise(parsed)), hexText(c.wire));
  }
  EXPECT_TRUE(lines().empty());
}

TEST_F(Tlv, ZeroLengthViewHasNoDataPointer) {
  CTLV list;
  ASSERT_EQ(list.SetTLV(hex("00 02 00 00").data(), 4), 0);
  uint16_t type = 0, length = 9;
  const uint8_t* value = reinterpret_cast<const uint8_t*>(&type);
  ASSERT_EQ(list.GetAttribute(0, &type, &length, &value), 0);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(value, nullptr);
}

TEST_F(Tlv, LookupsCopiesAndSizeQueries) {
  CTLV list;
  const Bytes four = hex("01 02 03 04");
  const Bytes other = hex("EE");
  ASSERT_EQ(list.AddAttribute(1, 4, four.data()), 0);
  ASSERT_EQ(list.AddAttribute(3, 7), 0);
  ASSERT_EQ(list.AddAttribute(1, 1, other.data()), 0);

  uint32_t size = 0;
  EXPECT_EQ(list.GetTLV(nullptr, &size), TLV_ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 17u);
  CTLV pair;
  pair.AddAttribute(1, 4, four.data());
  pair.AddAttribute(3, 7);
  size = 0;
  EXPECT_EQ(pair.GetTLV(nullptr, &size), TLV_ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 12u) << "a 4-byte long attribute and a short one";
  Bytes room(11);
  size = 11;
  EXPECT_EQ(pair.GetTLV(room.data(), &size), TLV_ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 12u);

  uint8_t copy[4] = {};
  uint32_t length = 4;
  EXPECT_EQ(list.GetAttributeByType(1, copy, &length), 0) << "the first of type 1";
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(hexText(Bytes(copy, copy + 4)), "01 02 03 04");
  length = 3;
  EXPECT_EQ(list.GetAttributeByType(1, copy, &length), TLV_ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(length, 4u) << "the needed length comes back";
  length = 0x10000;  // only the low 16 bits are the destination size: 0 here
  EXPECT_EQ(list.GetAttributeByType(1, copy, &length), TLV_ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(length, 4u);
  length = 77;
  EXPECT_EQ(list.GetAttributeByType(9, copy, &length), TLV_ERROR_NO_ATTRIBUTE);
  EXPECT_EQ(length, 77u) << "left as it was";
  length = 4;
  EXPECT_EQ(list.GetAttributeByType(1, nullptr, &length), TLV_ERROR_NULL_POINTER);

  uint16_t type = 0, value = 0, shortLength = 4;
  const uint8_t* view = nullptr;
  EXPECT_EQ(list.GetAttributeByType(3, &value), 0);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(list.GetAttributeByType(1, &value), TLV_ERROR_NOT_TV_FIELD);
  EXPECT_EQ(list.GetAttributeByType(9, &value), TLV_ERROR_NO_ATTRIBUTE);
  EXPECT_EQ(list.GetAttribute(1, &type, &shortLength, &view), TLV_ERROR_NOT_TLV_FIELD);
  EXPECT_EQ(list.GetAttribute(1, &type, &shortLength, copy), TLV_ERROR_NOT_TLV_FIELD);
  EXPECT_EQ(list.GetAttribute(0, &type, &value), TLV_ERROR_NOT_TV_FIELD);
  EXPECT_EQ(list.GetAttribute(3, &type, &value), TLV_ERROR_NO_MORE_DATA);
  EXPECT_EQ(list.GetAttribute(3, &type, &shortLength, &view), TLV_ERROR_NO_MORE_DATA);
  EXPECT_EQ(list.GetAttribute(3, &type, &shortLength, copy), TLV_ERROR_NO_MORE_DATA);
  EXPECT_EQ(list.GetAttributeType(3, &type), TLV_ERROR_NO_MORE_DATA);
  uint32_t index = 1;
  EXPECT_EQ(list.GetNextIndex(&index), 0);
  EXPECT_EQ(list.GetNextIndex(&index), TLV_ERROR_NO_MORE_DATA);
  EXPECT_EQ(index, 3u);
  EXPECT_TRUE(lines().empty()) << "only GetTLV's null destination logs";
}

TEST_F(Tlv, NullDestinationWithARoomIsLogged) {
  CTLV list;
  list.AddAttribute(3, 1);
  uint32_t size = 4;
  EXPECT_EQ(list.GetTLV(nullptr, &size), TLV_ERROR_BAD_PARAMETER);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_TRUE(contains(lines()[0], functionPart("CTLV::GetTLV")));
  EXPECT_TRUE(endsWith(lines()[0], "\nNULL buffer passed with non-zero buffer length"));
  EXPECT_EQ(sink_->lines()[0].level, 'E');
}

TEST_F(Tlv, HostilePayloadsLeaveAnEmptyListAndAllocateNothing) {
  struct Case {
    Bytes payload;
    unsigned allocations;  // only complete long values before the fault are copied (and freed again)
  };
  const Case cases[] = {
      {hex("80"), 0},
      {hex("80 03 00"), 0},
      {hex("00 11 00"), 0},
      {hex("00 11 00 05 01 02"), 0},
      {hex("00 11 00 02 01"), 0},
      {hex("00 11 FF FF 01 02 03"), 0},
      {hex("80 03 00 01 00"), 0},
      {hex("00 01 00 01 AA 00"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hexText(c.payload));
    CTLV list;
    const uint8_t earlier = 9;
    list.AddAttribute(5, 1, &earlier);
    unsigned allocations = testctl::callCount("HeapAlloc");
    EXPECT_EQ(list.SetTLV(c.payload.data(), static_cast<uint32_t>(c.payload.size())), TLV_ERROR_INVALID_BUFFER);
    EXPECT_EQ(describe(list), "");
    EXPECT_EQ(testctl::liveHeapBlocks(), 0u);
    EXPECT_EQ(testctl::callCount("HeapAlloc") - allocations, c.allocations);
  }
  EXPECT_EQ(testctl::unzeroedHeapFrees(), 0u);
  EXPECT_TRUE(lines().empty());
}

TEST_F(Tlv, NullPayloadLeavesTheListAsItWas) {
  CTLV list;
  list.AddAttribute(3, 1);
  EXPECT_EQ(list.SetTLV(nullptr, 0), TLV_ERROR_INVALID_BUFFER);
  EXPECT_EQ(describe(list), "S3=1");
  EXPECT_EQ(list.SetTLV(hex("80 04 00 02").data(), 0), 0) << "a length of 0 gives an empty list";
  EXPECT_EQ(describe(list), "");
}

TEST_F(Tlv, ThousandsOfTinyAttributesParseAndClearWithoutALeak) {
  // 13,101 one-byte long attributes and one short one: 65,509 bytes, the
  // largest payload a peer can send.
  Bytes payload;
  for (int i = 0; i < 13101; ++i) payload = payload + hex("00 07 00 01 5A");
  payload = payload + hex("80 01 00 02");
  ASSERT_EQ(payload.size(), 65509u);
  CTLV list;
  ASSERT_EQ(list.SetTLV(payload.data(), static_cast<uint32_t>(payload.size())), 0);
  EXPECT_EQ(testctl::liveHeapBlocks(), 13101u);
  uint16_t type = 0;
  EXPECT_EQ(list.GetAttributeType(13101, &type), 0);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(serialise(list), payload);
  list.Clear();
  EXPECT_EQ(testctl::liveHeapBlocks(), 0u);
  EXPECT_EQ(testctl::unzeroedHeapFrees(), 0u);
}

TEST_F(Tlv, SizesAreCountedIn32Bits) {
  // Two 40,000-byte values: a 16-bit sum would claim 14,472 bytes and the
  // copy would run past a buffer of that size.
  Bytes value(40000, 0x11);
  CTLV list;
  ASSERT_EQ(list.AddAttribute(1, 40000, value.data()), 0);
  ASSERT_EQ(list.AddAttribute(2, 40000, value.data()), 0);
  uint32_t size = 0;
  EXPECT_EQ(list.GetTLV(nullptr, &size), TLV_ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 80008u);
  Bytes room(14472);
  size = 14472;
  EXPECT_EQ(list.GetTLV(room.data(), &size), TLV_ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 80008u);
}

TEST_F(Tlv, TypesAbove15BitsAreRefused) {
  // Bit 15 marks the short form: such a long attribute would read back as a
  // short attribute followed by garbage.
  const uint8_t byte = 1;
  CTLV list;
  list.AddAttribute(3, 1);
  for (uint16_t type : {uint16_t{0x8000}, uint16_t{0x8011}, uint16_t{0xFFFF}}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(list.AddAttribute(type, 1, &byte), TLV_ERROR_INVALID_TYPE);
    EXPECT_EQ(list.AddAttribute(type, 1), TLV_ERROR_INVALID_TYPE);
    CSingleTLV single;
    ASSERT_EQ(single.SetShortValue(4, 2), 0);
    EXPECT_EQ(single.SetLongValue(type, 1, &byte), TLV_ERROR_INVALID_TYPE);
    EXPECT_EQ(single.SetShortValue(type, 1), TLV_ERROR_INVALID_TYPE);
    uint16_t shownType = 0, value = 0;
    EXPECT_EQ(single.GetShortValue(&shownType, &value), 0) << "the attribute is untouched";
    EXPECT_EQ(shownType, 4);
  }
  EXPECT_EQ(hexText(serialise(list)), "80 03 00 01");
}

TEST_F(Tlv, SingleAttributeSetters) {
  const Bytes abc = hex("61 62 63");
  CSingleTLV attribute;
  EXPECT_EQ(attribute.SetLongValue(2, 3, abc.data()), 0);
  EXPECT_EQ(attribute.SetLongValue(5, 2, nullptr), TLV_ERROR_INVALID_BUFFER);
  uint16_t type = 0, length = 3;
  uint8_t copy[3] = {};
  EXPECT_EQ(attribute.CopyValue(&type, &length, copy), 0) << "untouched by the refused set";
  EXPECT_EQ(type, 2);
  EXPECT_EQ(hexText(Bytes(copy, copy + 3)), "61 62 63");
  EXPECT_EQ(attribute.GetSize(), 7u);
  uint8_t wire[7];
  uint32_t room = 6;
  EXPECT_EQ(attribute.Serialize(wire, &room), TLV_ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(room, 7u);
  EXPECT_EQ(attribute.Serialize(wire, &room), 0);
  EXPECT_EQ(hexText(Bytes(wire, wire + 7)), "00 02 00 03 61 62 63");

  uint32_t available = 9;
  const Bytes two = hex("80 05 12 34 00 01 00 01 01");
  EXPECT_EQ(attribute.Parse(two.data(), &available), 0);
  EXPECT_EQ(available, 4u) << "one attribute consumed";
  EXPECT_EQ(attribute.GetSize(), 4u);
  available = 5;
  EXPECT_EQ(attribute.Parse(two.data() + 4, &available), 0);
  EXPECT_EQ(attribute.GetSize(), 5u) << "a long attribute after a short one";
  EXPECT_EQ(attribute.CopyValue(&type, &length, copy), 0);
}

TEST_F(Tlv, ValuesAreWipedOnClearReplaceAndDestroy) {
  const Bytes secret = hex("73 65 63 72 65 74");
  {
    CTLV list;
    list.AddAttribute(2, 6, secret.data());
    list.Clear();
    EXPECT_EQ(testctl::recentHeapFreeSizes(), std::vector<size_t>{6});

    list.AddAttribute(2, 6, secret.data());
    ASSERT_EQ(list.SetTLV(hex("00 01 00 02 AA BB").data(), 6), 0) << "replacing the list";
    EXPECT_EQ(testctl::recentHeapFreeSizes(), (std::vector<size_t>{6, 6}));
    uint32_t index = 0;
    EXPECT_EQ(list.GetNextIndex(&index), TLV_ERROR_NO_MORE_DATA) << "the replaced list holds one attribute";
  }
  EXPECT_EQ(testctl::recentHeapFreeSizes(), (std::vector<size_t>{6, 6, 2})) << "destroyed with the list";
  {
    CSingleTLV single;
    single.SetLongValue(2, 6, secret.data());
    single.SetLongValue(2, 3, secret.data());
    EXPECT_EQ(testctl::recentHeapFreeSizes().back(), 6u) << "the replaced value";
  }
  EXPECT_EQ(testctl::recentHeapFreeSizes().back(), 3u);
  EXPECT_EQ(testctl::unzeroedHeapFrees(), 0u);
  EXPECT_EQ(testctl::liveHeapBlocks(), 0u);
}

TEST_F(Tlv, AllocationFailuresLeaveTheDocumentedState) {
  const Bytes three = hex("00 01 00 01 AA 00 02 00 01 BB 00 03 00 01 CC");
  CTLV list;
  list.AddAttribute(9, 1);
  testctl::armFault("HeapAlloc", 2, 0);
  EXPECT_EQ(list.SetTLV(three.data(), static_cast<uint32_t>(three.size())), TLV_ERROR_MEMALLOC_FAILED);
  EXPECT_EQ(describe(list), "") << "a failed parse empties the list";
  EXPECT_EQ(testctl::liveHeapBlocks(), 0u);

  const uint8_t byte = 0x42;
  list.AddAttribute(4, 1, &byte);
  testctl::armFault("HeapAlloc", 1, 0);
  EXPECT_EQ(list.AddAttribute(5, 1, &byte), TLV_ERROR_MEMALLOC_FAILED);
  EXPECT_EQ(describe(list), "L4:42") << "a failed add leaves the list unchanged";

  CSingleTLV single;
  single.SetLongValue(1, 1, &byte);
  testctl::armFault("HeapAlloc", 1, 0);
  EXPECT_EQ(single.SetLongValue(2, 1, &byte), TLV_ERROR_MEMALLOC_FAILED);
  EXPECT_EQ(single.GetType(), 1) << "a failed set leaves the attribute untouched";
  EXPECT_TRUE(lines().empty());
}
