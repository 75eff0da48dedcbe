#include "logging/ErrorNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* const kCommonSuffixes[10] = {"_SUCCESS",
                                         "_ERROR_NOT_IMPLEMENTED",
                                         "_ERROR_BAD_PARAMETER",
                                         "_ERROR_BAD_HANDLE",
                                         "_ERROR_MEMALLOC_FAILED",
                                         "_ERROR_NULL_POINTER",
                                         "_ERROR_INSUFFICIENT_BUFFER",
                                         "_ERROR_NOT_INITIALIZED",
                                         "_ERROR_ALREADY_INITIALIZED",
                                         "_ERROR_UNEXPECTED"};

bool isShared(const ErrorNameRow& row) {
  return row.count == 1 && std::string(row.names[0]) == "DUMMY_ERROR_NOT_IMPLEMENTED";
}

}  // namespace

TEST(ErrorNameTable, EveryNamedRowHasTheCommonTenAndEndsInItsUnknownEntry) {
  const ErrorNameRow* table = getErrorNameTable();
  for (uint32_t number = 0; number < kErrorNameRowCount; ++number) {
    const ErrorNameRow& row = table[number];
    if (row.count == 0 || isShared(row)) continue;
    ASSERT_GE(row.count, 11u) << number;
    std::string first = row.names[0];
    ASSERT_GT(first.size(), 8u) << number;
    std::string name = first.substr(0, first.size() - 8);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(row.names[i], name + kCommonSuffixes[i]) << number << " entry " << i;
    std::string unknown = number == 0x43 ? "FILEWATCHER_ERROR_UNKNOWN" : name + "_ERROR_UNKNOWN";
    EXPECT_EQ(row.names[row.count - 1], unknown) << number;
  }
}

TEST(ErrorNameTable, SampledRowsMatchTheirNamesAndCounts) {
  struct Case {
    uint32_t row;
    const char* name;  // null for the shared and the empty rows
    uint32_t count;
  };
  const Case cases[] = {
      {0x00, "GLOBAL", 15},      {0x42, "DNSREQUEST", 25},       {0x43, "FILESYSTEMWATCHER", 21},
      {0x44, "VPNPARAM", 14},    {0x6e, "SCEPIFC", 22},          {0x6f, nullptr, 1},
      {0x70, "NETBINDING", 13},  {0xfc, "IPCP2PCONNECTOR", 13},  {0xfd, "IPCP2PACCEPTOR", 15},
      {0xfe, "DOWNLOADERCERTUTIL", 13}, {0xff, "MTUADJUSTMENTCACHE", 16}, {0x100, "BROWSER_POPUPMANAGER", 12},
      {0x101, "HTTP_SERVER", 14}, {0x102, "EXTERNAL_BROWSER_SSO_CONTROLLER", 11}, {0x103, nullptr, 0},
  };
  const ErrorNameRow* table = getErrorNameTable();
  for (const Case& c : cases) {
    const ErrorNameRow& row = table[c.row];
    EXPECT_EQ(row.count, c.count) << std::hex << c.row;
    if (c.name) {
      EXPECT_EQ(row.names[0], std::string(c.name) + "_SUCCESS") << std::hex << c.row;
    } else if (c.count == 1) {
      EXPECT_TRUE(isShared(row)) << std::hex << c.row;
    } else {
      EXPECT_EQ(row.names, nullptr) << std::hex << c.row;
    }
  }
}

TEST(ErrorNameTable, SharedRowsPointAtOneArray) {
  const uint32_t shared[] = {0x6f, 0x7d, 0x85, 0x86, 0x87, 0x88, 0x9d, 0xb8, 0xc2,
                             0xc3, 0xc4, 0xc5, 0xc7, 0xc9, 0xce, 0xe1, 0xf1};
  const ErrorNameRow* table = getErrorNameTable();
  for (uint32_t row : shared) {
    EXPECT_EQ(table[row].count, 1u) << std::hex << row;
    EXPECT_EQ(table[row].names, table[0x6f].names) << std::hex << row;
  }
  EXPECT_STREQ(table[0x6f].names[0], "DUMMY_ERROR_NOT_IMPLEMENTED");
}

TEST(ErrorNameTable, ProducedRowsCarryTheirOwnEntriesVerbatim) {
  struct Case {
    uint32_t row;
    uint32_t index;
    const char* text;
  };
  const Case cases[] = {
      {0x00, 10, "GLOBAL_ERROR_NO_INSTANCE"},
      {0x00, 11, "GLOBAL_ERROR_MGMT_TUNNEL_TERMINATING:used by Agent to signal to user tunnel Downloader that start"},
      {0x00, 13, "GLOBAL_ERROR_RESOURCE_NOT_AVAILABLE:Attempt to allocate or free a resource"},
      {0x01, 18,
       "EVENT_ERROR_EVENT_TYPE_INVALID_FOR_LISTS:Attempted to place an event, with an event type that is not valid "
       "for lists, on an event list."},
      {0x04, 20, "IPCTRANSPORT_ERROR_NOT_PEER_TRANSPORT"},
      {0x05, 18, "IPCDEPOT_ERROR_DID_NOT_BIND_TO_CORRECT_PORT:A socket bind resulted in an incorrect port."},
      {0x0e, 27, "NETINTERFACE_ERROR_IF_ENUM_FAILED:failed to enumerate interfaces"},
      {0x11, 17, "TLV_ERROR_MAX_VALUE_LEN_EXCEEDED:Value field of a TLV must be less than 65K"},
      {0x1e, 47, "SOCKETTRANSPORT_ERROR_READ_CANCELLED"},
      {0x1e, 48, "SOCKETTRANSPORT_ERROR_UNKNOWN"},
      {0x34, 18, "THREAD_ERROR_COM_INIT_FAILED"},
      {0x77, 29, "DOWNLOADER_ERROR_AGENT_REQUIRES_APPROVAL"},
      {0x8d, 10, "EXECUTIONCONTEXT_ERROR_NO_INSTANCE"},
      {0xbb, 12, "QOS_WRAPPER_ERROR_SET_FLOW"},
  };
  const ErrorNameRow* table = getErrorNameTable();
  for (const Case& c : cases) {
    ASSERT_LT(c.index, table[c.row].count) << std::hex << c.row;
    EXPECT_STREQ(table[c.row].names[c.index], c.text) << std::hex << c.row << " " << std::dec << c.index;
  }
}

TEST(ErrorNameTable, EntriesOfOtherModulesAreNotInvented) {
  const ErrorNameRow* table = getErrorNameTable();
  EXPECT_EQ(table[0x02].names[10], nullptr);
  EXPECT_EQ(table[0x02].names[33], nullptr);
  EXPECT_STREQ(table[0x02].names[34], "FILTERCOMMONIMPL_ERROR_UNKNOWN");
  EXPECT_EQ(table[0x43].names[19], nullptr);
}

TEST(ErrorNameTable, NamedCodesSelectTheirEntries) {
  struct Case {
    int code;
    uint32_t expected;
  };
  const Case cases[] = {
      {GLOBAL_ERROR_NOT_IMPLEMENTED, 0xFE000001u},  {GLOBAL_ERROR_BAD_PARAMETER, 0xFE000002u},
      {GLOBAL_ERROR_NOT_INITIALIZED, 0xFE000007u},  {GLOBAL_ERROR_UNKNOWN, 0xFE00000Eu},
      {EVENT_ERROR_WAIT_TIMEOUT, 0xFE01000Cu},      {EVENTLIST_ERROR_LIMIT_EXCEEDED, 0xFE8C000Au},
      {TIMERLIST_ERROR_TIMER_NOT_FOUND, 0xFE8E000Au}, {SOCKETTRANSPORT_ERROR_READ_CANCELLED, 0xFE1E002Fu},
      {QOS_WRAPPER_ERROR_UNKNOWN, 0xFEBB000Du},
  };
  const ErrorNameRow* table = getErrorNameTable();
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<uint32_t>(c.code), c.expected);
    uint32_t row = (c.expected >> 16) & 0xFF;
    uint32_t index = c.expected & 0xFFFF;
    ASSERT_LT(index, table[row].count);
    EXPECT_NE(table[row].names[index], nullptr) << std::hex << c.expected;
  }
}
