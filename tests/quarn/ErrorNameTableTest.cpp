#include "logging/ErrorNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Every named row by number, name and entry count; the rows left out are the
// seventeen that share the one-entry array, and the empty last row.
TEST(ErrorNameTable, EveryRowHasItsNameAndCount) {
  struct NamedRow {
    uint32_t row;
    const char* name;
    uint32_t count;
  };
  const NamedRow named[] = {
      {0x00, "GLOBAL", 15}, {0x01, "EVENT", 20}, {0x02, "FILTERCOMMONIMPL", 35}, {0x03, "FILTERMGR", 15},
      {0x04, "IPCTRANSPORT", 22}, {0x05, "IPCDEPOT", 20}, {0x06, "ROUTEMGR", 18}, {0x07, "RLXCONFIG", 66},
      {0x08, "VAMGR", 54}, {0x09, "VPNMGR", 34}, {0x0a, "PUBLICPROXIES", 13}, {0x0b, "WINSECAPI", 34},
      {0x0c, "DESKTOP", 15}, {0x0d, "MAINTHREAD", 38}, {0x0e, "NETINTERFACE", 32}, {0x0f, "TIMER", 14},
      {0x10, "BROWSER_API", 15}, {0x11, "TLV", 20}, {0x12, "QUEUE", 16}, {0x13, "BROWSERPROXYGLUE", 15},
      {0x14, "DATACRYPT", 16}, {0x15, "HTTPAUTH", 26}, {0x16, "BROWSERPROXY", 35}, {0x17, "SERVICES", 19},
      {0x18, "CZLIB", 27}, {0x19, "TLSTUNNELMGR", 17}, {0x1a, "TUNNELSTATEMGR", 16}, {0x1b, "TLSPROTOCOL", 18},
      {0x1c, "VDGPPROTOCOL", 14}, {0x1d, "VSLPPROTOCOL", 33}, {0x1e, "SOCKETTRANSPORT", 49}, {0x1f, "VACONTROL", 12},
      {0x20, "CERTSTORE", 30}, {0x21, "CERTIFICATE", 68}, {0x22, "CERT_OSSLADAPTER", 18}, {0x23, "IPADDR", 14},
      {0x24, "OCSPCLIENT", 35}, {0x25, "SOCKETSUPPORT", 23}, {0x26, "ROUTEENTRY", 13}, {0x27, "NETSHCOMMAND", 18},
      {0x28, "NETSHRESPONSE", 14}, {0x29, "IPV6PACKET", 28}, {0x2a, "SSLTUNNELTRANSPORT", 20},
      {0x2b, "PROCESS_API", 59}, {0x2c, "JOBOBJECT", 34}, {0x2d, "LOGINTERMINALSERVICES", 16},
      {0x2e, "RSASECURIDSDI", 25}, {0x2f, "AUTOPROXY", 13}, {0x30, "HASH", 17}, {0x31, "DEVICEPOLICYENFORCER", 27},
      {0x32, "PREFERENCEMGR", 20}, {0x33, "REMOTEINTERFACE", 17}, {0x34, "THREAD", 20}, {0x35, "FIPSVERIFIER", 15},
      {0x36, "CONNECTIFC", 34}, {0x37, "CTRANSPORT", 78}, {0x38, "SDIMGR", 12}, {0x39, "SCRIPTINGMGR", 16},
      {0x3a, "SCRIPTTHREAD", 13}, {0x3b, "IPPACKET", 13}, {0x3c, "IPV4PACKET", 20}, {0x3d, "CONNECTMGR", 27},
      {0x3e, "CERTSCEPENROLLER", 17}, {0x3f, "CWINHTTP", 21}, {0x40, "CAPISELECT", 12}, {0x41, "PLUGINLOADER", 31},
      {0x42, "DNSREQUEST", 25}, {0x43, "FILESYSTEMWATCHER", 21}, {0x44, "VPNPARAM", 14}, {0x45, "APIIPC", 15},
      {0x46, "HTTP_SESSION", 38}, {0x47, "NETENVIRONMENT", 23}, {0x48, "NETWORKLIST", 13},
      {0x49, "HOSTCONFIGMGR", 26}, {0x4a, "IPCUTIL", 13}, {0x4b, "GRELT", 24}, {0x4c, "DHCPNOTIFICATIONS", 11},
      {0x4d, "URL", 14}, {0x4e, "FIREWALLRULELIST", 12}, {0x4f, "FIREWALLMGR", 14}, {0x50, "FIREWALLCOMMONIMPL", 37},
      {0x51, "SELECTIONCACHE", 18}, {0x52, "LOGINUTILS", 16}, {0x53, "HEADENDSELECTION", 18},
      {0x54, "HTTP_SESSION_ASYNC", 30}, {0x55, "HOSTLOCATOR", 13}, {0x56, "SERVICESASYNC", 12},
      {0x57, "TLSTRANSPORT", 15}, {0x58, "DIRECTORY", 16}, {0x59, "OPENSSLUTILITY", 12},
      {0x5a, "PLUGINTUNNELMGR", 13}, {0x5b, "AGGAUTH", 22}, {0x5c, "IPSECTUNNELSTATEMGR", 19},
      {0x5d, "IPSECTUNNELMGR", 14}, {0x5e, "IPSECPROTOCOL", 45}, {0x5f, "CONNECTIONCRYPTO", 13},
      {0x60, "IKECONNECTIONCRYPTO", 11}, {0x61, "IPSECCONNECTIONCRYPTO", 11}, {0x62, "FELDRINSHIM", 18},
      {0x63, "IPSECCRYPTO", 14}, {0x64, "HTTP_PROBE_ASYNC", 18}, {0x65, "PROXYCOMMON", 16},
      {0x66, "VIRTUALADAPTER", 27}, {0x67, "ESP", 19}, {0x68, "EAPMGR", 20}, {0x69, "MANIFEST", 24},
      {0x6a, "DNLDRARGS", 13}, {0x6b, "CERTIKEADAPTER", 13}, {0x6c, "CAPI_CERTVIEWSELECT", 13}, {0x6d, "SCEPMGR", 50},
      {0x6e, "SCEPIFC", 22}, {0x70, "NETBINDING", 13}, {0x71, "CWINPROXYUTILITY", 12}, {0x72, "PROFILEMGR", 13},
      {0x73, "OBFUSCATIONMGR", 15}, {0x74, "TUNNELPROTOCOLDPDMGR", 16}, {0x75, "UNIXFWUTIL", 21},
      {0x76, "FILEDOWNLOADER", 19}, {0x77, "DOWNLOADER", 31}, {0x78, "MANIFESTMGR", 23}, {0x79, "SWSOFTOKENIFC", 19},
      {0x7a, "REMOTEFILESYNCHRONIZER", 15}, {0x7b, "CREDENTIALPREFILL", 13}, {0x7c, "APPLESSLVPNPLUGIN", 16},
      {0x7e, "ORVALINKAUTHENTICATOR", 11}, {0x7f, "APPLEVPNCONFIG", 16}, {0x80, "APPLEVPNCONFIGSMGR", 13},
      {0x81, "APPPLUGINIPC", 17}, {0x82, "APPLEVPNCERTIFICATE", 14}, {0x83, "APPLEVPNCERTIFICATELIST", 13},
      {0x84, "APPLEVPNPROFILEIMPORT", 12}, {0x89, "IOSURIHANDLERMGR", 12}, {0x8a, "NLMGR", 24},
      {0x8b, "NETEVENTSINK", 18}, {0x8c, "EVENTLIST", 15}, {0x8d, "EXECUTIONCONTEXT", 12}, {0x8e, "TIMERLIST", 12},
      {0x8f, "CLZS", 15}, {0x90, "CADAPTERNETWORKSTATEIFC", 15}, {0x91, "CERTPKCS7", 13}, {0x92, "JNIPRIVATEAPI", 16},
      {0x93, "ANDROIDIPCMESSAGE", 13}, {0x94, "ANDROIDIPCSOCKET", 19}, {0x95, "ANDROIDSYSUTILS", 13},
      {0x96, "IANDROIDCOMMAND", 12}, {0x97, "ANDROID_FOWT_SYSTEM", 12}, {0x98, "ANDROID_DNS_MGR", 12},
      {0x99, "BRUQ_HELPER", 13}, {0x9a, "APP_SOCKET_IDENTIFIER", 14}, {0x9b, "SHARED_UID_RESOLVER", 12},
      {0x9c, "STREAM_PACKET", 12}, {0x9e, "CSTORAGEPATH", 14}, {0x9f, "DNSPLUGINMGR", 26},
      {0xa0, "HOSTMGRCOMMONIMPL", 19}, {0xa1, "SESSIONINFO", 12}, {0xa2, "IPADDRLIST", 13},
      {0xa3, "IFROUTEMONITOR", 20}, {0xa4, "ROUTETABLE", 63}, {0xa5, "WSA_SERVICES", 12},
      {0xa6, "HOSTSFILEUTILITY", 18}, {0xa7, "VPNSTATSWRITER", 13}, {0xa8, "DOWNLOADERMAJOR", 22},
      {0xa9, "CAPICERTUTILS", 24}, {0xaa, "SUBJECTALTNAME", 13}, {0xab, "EMAILTHREAD", 11}, {0xac, "HOSTMGR", 16},
      {0xad, "ELFFILESECTIONDATA", 13}, {0xae, "THREADLOCALSTORAGE", 14}, {0xaf, "TAMSEKVPN", 13},
      {0xb0, "MOSKENGINE", 22}, {0xb1, "MOSKOFFLINE", 15}, {0xb2, "CERTIFICATEINFO", 13}, {0xb3, "CERTPKCS12", 12},
      {0xb4, "DOWNLOADERPLUGININVOKE", 21}, {0xb5, "LOGINUTILSMGR", 12}, {0xb6, "XMLLOCALORVPOLMGR", 12},
      {0xb7, "VERIFY_FILE_SIGNATURE", 15}, {0xb9, "MACPROXYUTILITY", 16}, {0xba, "LINUXPROXYUTILITY", 15},
      {0xbb, "QOS_WRAPPER", 14}, {0xbc, "WEKPRODUCER", 17}, {0xbd, "CLOUDDOWNLOADERINVOKE", 28},
      {0xbe, "CLOUDDOWNLOADERMAINTHREAD", 17}, {0xbf, "DOWNLOADERRELAUNCHER", 13}, {0xc0, "FASTSTARTUPMONITOR", 12},
      {0xc1, "DYNSPLITTUNLISTENER", 14}, {0xc6, "PER_APP_POLICY", 15}, {0xc8, "NETWORK_INFO", 12},
      {0xca, "LUDRICLOADER", 12}, {0xcb, "TCPTRANSPORTRT", 11}, {0xcc, "TLSTUNNELMGRRT", 11},
      {0xcd, "WINAPPCERTUTILS", 13}, {0xcf, "UWP_VPN_PLUGIN", 12}, {0xd0, "HOST_BOUND_PACKET_NOTIFIER", 12},
      {0xd1, "EVENTMGR", 12}, {0xd2, "UDP_DNS_PACKET_PROXY", 11}, {0xd3, "UDP_BASIC_SOCKET", 15},
      {0xd4, "MGMTAPP", 12}, {0xd5, "MGMTTUNHELPER", 15}, {0xd6, "OBFUSCATIONHELPER", 12},
      {0xd7, "SWUPDATEMONITORMAINTHREAD", 13}, {0xd8, "NAMEDMUTEX", 21}, {0xd9, "JSONIPCCLIENT", 15},
      {0xda, "JSONIPCSERVER", 18}, {0xdb, "BROWSERIPCCLIENT", 12}, {0xdc, "BROWSERIPCSERVER", 12},
      {0xdd, "WEBHELPERPLUGIN", 13}, {0xde, "APPLOGCUSTOMCONFIG", 14}, {0xdf, "FLOW_TRACKER_MANAGER", 12},
      {0xe0, "PACKET_PARSER", 11}, {0xe2, "PDU", 19}, {0xe3, "FLOW_TRACKER", 16}, {0xe4, "L3L4_PROXY", 11},
      {0xe5, "BYTE_BUFFER", 12}, {0xe6, "BOOST_SOCKET", 17}, {0xe7, "YOT_CONTROLLER", 11},
      {0xe8, "TCP_PROXY_MANAGER2", 11}, {0xe9, "TCP_PROXY2", 16}, {0xea, "FLOW_PROXY", 11}, {0xeb, "HTTP_CLIENT", 12},
      {0xec, "YOT_CONFIGURATION", 13}, {0xed, "CONCURRENT_QUEUE", 12}, {0xee, "YOT_POLICY_ENFORCER", 11},
      {0xef, "ASYNC_TASK_THREAD", 12}, {0xf0, "NETWORK_INTERFACE_MANAGER", 11}, {0xf2, "TRUX_POLICY", 12},
      {0xf3, "PBR_CHANNEL", 12}, {0xf4, "PBR_MANAGER", 15}, {0xf5, "TCP_RETRANSMIT_SM", 13}, {0xf6, "FLOW_NAT", 11},
      {0xf7, "DNS_CACHE", 12}, {0xf8, "DBUSNMHELPER", 16}, {0xf9, "DBUSCLIENT", 11}, {0xfa, "DNSCONFIGSANITIZER", 11},
      {0xfb, "IPCP2PCONNECTION", 18}, {0xfc, "IPCP2PCONNECTOR", 13}, {0xfd, "IPCP2PACCEPTOR", 15},
      {0xfe, "DOWNLOADERCERTUTIL", 13}, {0xff, "MTUADJUSTMENTCACHE", 16}, {0x100, "BROWSER_POPUPMANAGER", 12},
      {0x101, "HTTP_SERVER", 14}, {0x102, "EXTERNAL_BROWSER_SSO_CONTROLLER", 11},
  };
  const ErrorNameRow* table = getErrorNameTable();
  std::vector<bool> isNamed(kErrorNameRowCount, false);
  uint32_t names = 0;
  for (const NamedRow& n : named) {
    SCOPED_TRACE(testing::Message() << std::hex << n.row << " " << n.name);
    ASSERT_LT(n.row, kErrorNameRowCount);
    isNamed[n.row] = true;
    EXPECT_EQ(table[n.row].count, n.count);
    ASSERT_NE(table[n.row].names, nullptr);
    EXPECT_EQ(table[n.row].names[0], std::string(n.name) + "_SUCCESS");
  }
  for (uint32_t number = 0; number < kErrorNameRowCount; ++number) {
    names += table[number].count;
    if (isNamed[number]) continue;
    SCOPED_TRACE(testing::Message() << std::hex << number);
    if (number == 0x103) {
      EXPECT_EQ(table[number].count, 0u);
    } else {
      EXPECT_TRUE(isShared(table[number]));
    }
  }
  EXPECT_EQ(names, 4459u);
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
