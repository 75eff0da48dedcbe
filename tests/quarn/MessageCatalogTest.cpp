#include "logging/DebugLog.h"
#include "logging/LoggerScope.h"
#include "logging/MessageCatalog.h"

#include "QuarnTest.h"

#include <set>
#include <string>

TEST(MessageCatalog, IdsFindTheirRecords) {
  struct Case {
    uint32_t id;
    const char* name;
    uint32_t severity;
    const char* format;  // null: not checked
  };
  const Case cases[] = {
      {0, "MID_UNKNOWN", 5, "%s"},
      {1, "MID_DEBUG_MESSAGE", 7, "Function: %s\nFile: %s\nLine: %d\n%s"},
      {2, "MID_DEBUG_RETURN_CODE", 7,
       "Function: %s\nFile: %s\nLine: %d\nInvoked Function: %s\nReturn Code: %d (0x%.8X)\nDescription: %s\n%s"},
      {3, "MID_VERBOSE_MESSAGE", 7, "[%s] %s:%d(%s) %s"},
      {10, "MID_IPSEC_OSAL_CALLBACK", 7, "IKEv2 OSAL callback: %s."},
      {15, "MID_IPSEC_DUMP_BYTES", 5, "Raw bytes - %s - length: %d (0x%.8X)\n[%s]"},
      {2000, "MID_RLXAGENT_W_VA_COMPLETED_PREMATURELY", 4, "%s"},
      {2001, "MID_RLXAGENT_E_ADMIN_ERROR_CLOSE", 3, "%s"},
      {2161, "MID_RLXAGENT_W_VPN_PROXY_SETTINGS_SKIP_NO_AUTO_PROXY_SERVICE", 4, "%s"},
      {3000, "MID_RLXAPI_I_LOADING_DEFAULT_PREFERENCES", 5, "%s"},
      {3006, "MID_RLXAPI_SCRIPT_LAUNCH", 7, "%s"},
      {3028, "MID_RLXAPI_E_EXECUTION_CONTEXT_LEAK", 3,
       "Memory Leak! The %s execution context acquisition count is %d when it should be zero."},
      {3037, "MID_RLXAPI_I_STOPPED_API", 5, "%s"},
      {4000, "MID_RLXUI_I_GUI_STARTED", 5, "%s"},
      {4001, "MID_RLXUI_I_GUI_STOPPED", 5, "%s"},
      {5000, "MID_ORV_DOWNLOADER_STARTED", 7, "%s"},
      {5022, "MID_ORV_DOWNLOADER_FAILED_RETRIEVAL_OF_REQUIRED_ARGS", 7, "%s"},
      {5900, "MID_ORV_DOWNLOADER_PLUGIN_EXECUTION_CONTEXT_LEAK", 7, "%s"},
      {5922, "MID_ORV_SW_UPDATE_MONITOR_PLUGIN_EXECUTION_CONTEXT_LEAK", 7, "%s"},
      {6100, "MID_RLXAGENT_I_SG_PARAM_IKE", 5, "%s"},
      {6117, "MID_RLXAGENT_I_IPSEC_SA_LOADED", 5, "%s"},
      {6200, "MID_RLXCOMMONCRYPT_E_ALGORITHM_NOT_SUPPORTED", 3, "%s"},
      {6206, "MID_RLXCOMMONCRYPT_I_CERT_PIN_CHECK_SUCCESS", 5, "%s"},
      {6300, "MID_TAMSEK_CONFIG_INFO", 7, "%s"},
      {7000, "MID_QLM_FATAL", 3, "%s"},
      {7003, "MID_QLM_ERR", 3, "%s"},
      {7004, "MID_QLM_WRN", 4, "%s"},
      {7005, "MID_QLM_NOTICE", 5, "%s"},
      {7007, "MID_QLM_DBG", 5, "%s"},
      // Severities that do not follow the letter in the name.
      {2107, "MID_RLXAGENT_W_LOCAL_PROXY_CONNECT_DISALLOWED", 3, nullptr},
      {3019, "MID_RLXAPI_W_LOCAL_PROXY_CONNECT_DISALLOWED", 3, nullptr},
      {2154, "MID_RLXAGENT_E_ENHANCED_CP_REMEDIATION_BROWSER_LAUNCH_ERROR", 4, nullptr},
      {6109, "MID_RLXAGENT_I_IKE_SA_REQUEST_FAILED", 3, nullptr},
  };
  for (const Case& c : cases) {
    const LogMessageRecord* record = lookupMessage(c.id);
    EXPECT_STREQ(record->name, c.name) << c.id;
    EXPECT_EQ(record->severity, c.severity) << c.id;
    if (c.format) {
      EXPECT_STREQ(record->format, c.format) << c.id;
    }
  }
}

TEST(MessageCatalog, GapsGiveTheDefaultRecord) {
  for (uint32_t id : {4u, 9u, 16u, 1999u, 2162u, 2999u, 3038u, 5023u, 6301u, 7008u, 0xFFFFFFFFu}) {
    const LogMessageRecord* record = lookupMessage(id);
    EXPECT_STREQ(record->name, "UNKNOWN") << id;
    EXPECT_EQ(record->severity, 7u) << id;
    EXPECT_STREQ(record->format, "") << id;
  }
}

TEST(MessageCatalog, DirectoryHoldsElevenGroupsOfUniqueNames) {
  uint32_t groupCount = 0;
  const MessageCatalogGroup* groups = getMessageCatalog(&groupCount);
  ASSERT_EQ(groupCount, 11u);
  std::set<std::string> names;
  uint32_t total = 0;
  for (uint32_t g = 0; g < groupCount; ++g) {
    for (uint32_t i = 0; i < groups[g].count; ++i) {
      std::string name = groups[g].records[i].name;
      EXPECT_EQ(name.rfind("MID_", 0), 0u) << name;
      EXPECT_TRUE(names.insert(name).second) << "duplicate " << name;
      ++total;
    }
  }
  EXPECT_EQ(total, 292u);
}

TEST(MessageCatalog, AddressesStayTheSame) {
  uint32_t count = 0;
  const MessageCatalogGroup* first = getMessageCatalog(&count);
  const LogMessageRecord* record = lookupMessage(2);
  EXPECT_EQ(getMessageCatalog(&count), first);
  EXPECT_EQ(lookupMessage(2), record);
  EXPECT_EQ(lookupMessage(7008), lookupMessage(4));
}

TEST(MessageCatalog, UnknownIdLogsAnEmptyDebugLineNamedUnknown) {
  auto* sink = new CapturingLogger;
  int result = 0;
  CLoggerScope scope(&result, sink);
  logCatalogMessage(4, 'I', "ignored");
  ASSERT_EQ(sink->lines().size(), 1u);
  EXPECT_EQ(sink->lines()[0].text, "");
  EXPECT_EQ(sink->lines()[0].severity, 7u);
  EXPECT_EQ(sink->lines()[0].name, "UNKNOWN");
  EXPECT_EQ(sink->lines()[0].id, 4u);
  EXPECT_EQ(sink->lines()[0].level, 'I');
}
