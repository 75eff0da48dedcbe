// The suite-wide message catalog: every log line is the formatted text of
// one record, found by its id through a directory of eleven groups.
#pragma once

#include <cstdint>

enum MessageSeverity : uint32_t {
  MESSAGE_SEVERITY_ERROR = 3,
  MESSAGE_SEVERITY_WARNING = 4,
  MESSAGE_SEVERITY_INFORMATION = 5,
  MESSAGE_SEVERITY_DEBUG = 7,
};

struct LogMessageRecord {
  const char* name;
  uint32_t severity;
  const char* format;
};

struct MessageCatalogGroup {
  const LogMessageRecord* records;
  uint32_t baseId;
  uint32_t count;
};

constexpr uint32_t MID_DEBUG_MESSAGE = 1;
constexpr uint32_t MID_DEBUG_RETURN_CODE = 2;
constexpr uint32_t kMessageGroupCount = 11;

// The directory, filled on the first call; writes 11 to *groupCount.
const MessageCatalogGroup* getMessageCatalog(uint32_t* groupCount);

// The record array of each group in directory order; each writes its count.
const LogMessageRecord* getMessageGroup0(uint32_t* count);
const LogMessageRecord* getMessageGroup1(uint32_t* count);
const LogMessageRecord* getMessageGroup2(uint32_t* count);
const LogMessageRecord* getMessageGroup3(uint32_t* count);
const LogMessageRecord* getMessageGroup4(uint32_t* count);
const LogMessageRecord* getMessageGroup5(uint32_t* count);
const LogMessageRecord* getMessageGroup6(uint32_t* count);
const LogMessageRecord* getMessageGroup7(uint32_t* count);
const LogMessageRecord* getMessageGroup8(uint32_t* count);
const LogMessageRecord* getMessageGroup9(uint32_t* count);
const LogMessageRecord* getMessageGroup10(uint32_t* count);

// The record of `id`, or the default record (name "UNKNOWN", severity 7,
// empty format) when no group holds it.
const LogMessageRecord* lookupMessage(uint32_t id);
