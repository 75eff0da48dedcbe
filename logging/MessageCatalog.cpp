/*
 * Builds the message records at compile time and finds them by id at run time. Each name of a
 * group's list goes through makeRecord, which takes the fixed severity and format if the name has
 * them and otherwise derives the severity from the name. An id is the group's base plus the
 * record's position, so the order of a list decides the ids. getMessageCatalog joins the record
 * arrays with their bases into the directory that lookupMessage searches.
 */
#include "logging/MessageCatalog.h"

#include "logging/MessageCatalogList.h"

#include <cstddef>
#include <iterator>

namespace {

// A string comparison that can run in constant expressions. A prefix does not match: for "MID_A"
// and "MID_AB" the loop stops at the zero against 'B', which differ.
constexpr bool sameText(const char* a, const char* b) {
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// Records whose severity or format is fixed; every other record gets "%s"
// and the severity its name's letter after the component implies.
constexpr LogMessageRecord kFixedRecords[] = {
    {"MID_UNKNOWN", 5, "%s"},
    {"MID_DEBUG_MESSAGE", 7, "Function: %s\nFile: %s\nLine: %d\n%s"},
    {"MID_DEBUG_RETURN_CODE", 7,
     "Function: %s\nFile: %s\nLine: %d\nInvoked Function: %s\nReturn Code: %d (0x%.8X)\nDescription: %s\n%s"},
    {"MID_VERBOSE_MESSAGE", 7, "[%s] %s:%d(%s) %s"},
    {"MID_IPSEC_OSAL_CALLBACK", 7, "IKEv2 OSAL callback: %s."},
    {"MID_IPSEC_DUMP_BYTES", 5, "Raw bytes - %s - length: %d (0x%.8X)\n[%s]"},
    {"MID_RLXAPI_E_EXECUTION_CONTEXT_LEAK", 3,
     "Memory Leak! The %s execution context acquisition count is %d when it should be zero."},
    {"MID_QLM_FATAL", 3, "%s"},
    {"MID_QLM_ALERT", 3, "%s"},
    {"MID_QLM_CRITICAL", 3, "%s"},
    {"MID_QLM_ERR", 3, "%s"},
    {"MID_QLM_WRN", 4, "%s"},
    {"MID_QLM_NOTICE", 5, "%s"},
    {"MID_QLM_INF", 5, "%s"},
    {"MID_QLM_DBG", 5, "%s"},
    // Severities that differ from the letter in the name.
    {"MID_RLXAGENT_W_LOCAL_PROXY_CONNECT_DISALLOWED", 3, "%s"},
    {"MID_RLXAPI_W_LOCAL_PROXY_CONNECT_DISALLOWED", 3, "%s"},
    {"MID_RLXAGENT_E_ENHANCED_CP_REMEDIATION_BROWSER_LAUNCH_ERROR", 4, "%s"},
    {"MID_RLXAGENT_I_IKE_SA_REQUEST_FAILED", 3, "%s"},
};

// "MID_<component>_<letter>_...": E error, W warning, I information, else debug.
constexpr uint32_t severityFromName(const char* name) {
  // Skips past the second underscore: "MID_RLXAGENT_I_IKE_SA_REQUEST_FAILED" leaves p at
  // "I_IKE...", which gives 5. "MID_UNKNOWN" has one underscore, so p ends on the zero and the
  // result is debug.
  const char* p = name;
  for (int underscores = 0; *p && underscores < 2; ++p) {
    if (*p == '_') ++underscores;
  }
  if (p[0] && p[1] == '_') {
    if (p[0] == 'E') return MESSAGE_SEVERITY_ERROR;
    if (p[0] == 'W') return MESSAGE_SEVERITY_WARNING;
    if (p[0] == 'I') return MESSAGE_SEVERITY_INFORMATION;
  }
  return MESSAGE_SEVERITY_DEBUG;
}

constexpr LogMessageRecord makeRecord(const char* name) {
  // The fixed list is searched before the name is interpreted, so it overrides the letter:
  // MID_RLXAGENT_I_IKE_SA_REQUEST_FAILED gets 3 from the list, not 5 from its I. A fixed entry
  // whose name is in no group has no effect and raises no build error.
  for (const LogMessageRecord& fixed : kFixedRecords) {
    if (sameText(fixed.name, name)) return fixed;
  }
  return {name, severityFromName(name), "%s"};
}

// Turns a bare name into its text and then a record; the trailing comma lets the records follow
// each other in an array initialiser.
#define QUARN_RECORD(name) makeRecord(#name),

constexpr LogMessageRecord kGroup0[] = {QUARN_MESSAGE_GROUP_0(QUARN_RECORD)};
constexpr LogMessageRecord kGroup1[] = {QUARN_MESSAGE_GROUP_1(QUARN_RECORD)};
constexpr LogMessageRecord kGroup2[] = {QUARN_MESSAGE_GROUP_2(QUARN_RECORD)};
constexpr LogMessageRecord kGroup3[] = {QUARN_MESSAGE_GROUP_3(QUARN_RECORD)};
constexpr LogMessageRecord kGroup4[] = {QUARN_MESSAGE_GROUP_4(QUARN_RECORD)};
constexpr LogMessageRecord kGroup5[] = {QUARN_MESSAGE_GROUP_5(QUARN_RECORD)};
constexpr LogMessageRecord kGroup6[] = {QUARN_MESSAGE_GROUP_6(QUARN_RECORD)};
constexpr LogMessageRecord kGroup7[] = {QUARN_MESSAGE_GROUP_7(QUARN_RECORD)};
constexpr LogMessageRecord kGroup8[] = {QUARN_MESSAGE_GROUP_8(QUARN_RECORD)};
constexpr LogMessageRecord kGroup9[] = {QUARN_MESSAGE_GROUP_9(QUARN_RECORD)};
constexpr LogMessageRecord kGroup10[] = {QUARN_MESSAGE_GROUP_10(QUARN_RECORD)};

struct GroupShape {
  uint32_t baseId;
  uint32_t count;
};

// The position here is the group number, and a group covers baseId up to baseId + count - 1:
// {2000, 162} holds ids 2000 to 2161. Ranges must not overlap, because the lookup stops at the
// first group that fits.
constexpr GroupShape kDirectoryShape[kMessageGroupCount] = {{0, 4},    {10, 6},   {2000, 162}, {3000, 38},
                                                            {4000, 2}, {5000, 23}, {5900, 23},  {6100, 18},
                                                            {6200, 7}, {6300, 1},  {7000, 8}};

// Adding or removing a name stops the build until the group's count above and the total below
// agree. A mere reordering passes these checks, although it changes ids.
static_assert(std::size(kGroup0) == kDirectoryShape[0].count);
static_assert(std::size(kGroup1) == kDirectoryShape[1].count);
static_assert(std::size(kGroup2) == kDirectoryShape[2].count);
static_assert(std::size(kGroup3) == kDirectoryShape[3].count);
static_assert(std::size(kGroup4) == kDirectoryShape[4].count);
static_assert(std::size(kGroup5) == kDirectoryShape[5].count);
static_assert(std::size(kGroup6) == kDirectoryShape[6].count);
static_assert(std::size(kGroup7) == kDirectoryShape[7].count);
static_assert(std::size(kGroup8) == kDirectoryShape[8].count);
static_assert(std::size(kGroup9) == kDirectoryShape[9].count);
static_assert(std::size(kGroup10) == kDirectoryShape[10].count);

constexpr uint32_t directoryTotal() {
  uint32_t total = 0;
  for (const GroupShape& shape : kDirectoryShape) total += shape.count;
  return total;
}
static_assert(directoryTotal() == 292, "the catalog holds 292 records");

constexpr LogMessageRecord kDefaultRecord = {"UNKNOWN", MESSAGE_SEVERITY_DEBUG, ""};

// N comes from the array's type, so the reported count cannot differ from the array's real length.
// A null count is allowed.
template <size_t N>
const LogMessageRecord* group(const LogMessageRecord (&records)[N], uint32_t* count) {
  if (count) *count = static_cast<uint32_t>(N);
  return records;
}

}  // namespace

const LogMessageRecord* getMessageGroup0(uint32_t* count) { return group(kGroup0, count); }
const LogMessageRecord* getMessageGroup1(uint32_t* count) { return group(kGroup1, count); }
const LogMessageRecord* getMessageGroup2(uint32_t* count) { return group(kGroup2, count); }
const LogMessageRecord* getMessageGroup3(uint32_t* count) { return group(kGroup3, count); }
const LogMessageRecord* getMessageGroup4(uint32_t* count) { return group(kGroup4, count); }
const LogMessageRecord* getMessageGroup5(uint32_t* count) { return group(kGroup5, count); }
const LogMessageRecord* getMessageGroup6(uint32_t* count) { return group(kGroup6, count); }
const LogMessageRecord* getMessageGroup7(uint32_t* count) { return group(kGroup7, count); }
const LogMessageRecord* getMessageGroup8(uint32_t* count) { return group(kGroup8, count); }
const LogMessageRecord* getMessageGroup9(uint32_t* count) { return group(kGroup9, count); }
const LogMessageRecord* getMessageGroup10(uint32_t* count) { return group(kGroup10, count); }

const MessageCatalogGroup* getMessageCatalog(uint32_t* groupCount) {
  // Filled once under the runtime's guard of function-local statics.
  static const struct Directory {
    MessageCatalogGroup groups[kMessageGroupCount];
    Directory() {
      using Getter = const LogMessageRecord* (*)(uint32_t*);
      // Must stay in the order of kDirectoryShape: one index picks both the getter and the base
      // id, so swapping two getters would put records under another group's ids.
      const Getter getters[kMessageGroupCount] = {getMessageGroup0, getMessageGroup1, getMessageGroup2,
                                                  getMessageGroup3, getMessageGroup4, getMessageGroup5,
                                                  getMessageGroup6, getMessageGroup7, getMessageGroup8,
                                                  getMessageGroup9, getMessageGroup10};
      for (uint32_t i = 0; i < kMessageGroupCount; ++i) {
        groups[i].baseId = kDirectoryShape[i].baseId;
        // The getter returns the array and writes its count into the same entry.
        groups[i].records = getters[i](&groups[i].count);
      }
    }
  } directory;
  if (groupCount) *groupCount = kMessageGroupCount;
  return directory.groups;
}

const LogMessageRecord* lookupMessage(uint32_t id) {
  uint32_t groupCount = 0;
  const MessageCatalogGroup* groups = getMessageCatalog(&groupCount);
  for (uint32_t i = 0; i < groupCount; ++i) {
    // The lower bound is tested first because the unsigned subtraction would wrap for a smaller
    // id. Id 2161 gives 161, below 162, and so the last record of its group; 2162 fails there and
    // in the later groups and falls to the default record.
    if (id >= groups[i].baseId && id - groups[i].baseId < groups[i].count) return &groups[i].records[id - groups[i].baseId];
  }
  // An unknown id still yields a valid record, so callers need no null check.
  return &kDefaultRecord;
}
