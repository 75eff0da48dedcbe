// Status codes of the library and the error-name table that describes them.
// A product code has the bits 0xFE000000 set, the module (table row) in bits
// 16..23 and the entry of that row in bits 0..15; 0 is success.
#pragma once

#include "logging/ErrorNameList.h"

#include <cstdint>

struct ErrorNameRow {
  uint32_t count;
  const char* const* names;  // count entries; an entry may be null
};

constexpr uint32_t kProductCodeBits = 0xFE000000u;
constexpr uint32_t kErrorNameRowCount = 260;

constexpr int statusCode(uint32_t module, uint32_t index) {
  return static_cast<int>(kProductCodeBits | (module << 16) | index);
}

// The table with kErrorNameRowCount rows, numbered by position.
const ErrorNameRow* getErrorNameTable();

// Named codes of the modules this library produces: <NAME>_MODULE, the common
// entries 1..9, the module's own entries and <NAME>_ERROR_UNKNOWN.
#define QUARN_COMMON_CODES(number, name)                                  \
  constexpr int name##_ERROR_NOT_IMPLEMENTED = statusCode(number, 1);     \
  constexpr int name##_ERROR_BAD_PARAMETER = statusCode(number, 2);       \
  constexpr int name##_ERROR_BAD_HANDLE = statusCode(number, 3);          \
  constexpr int name##_ERROR_MEMALLOC_FAILED = statusCode(number, 4);     \
  constexpr int name##_ERROR_NULL_POINTER = statusCode(number, 5);        \
  constexpr int name##_ERROR_INSUFFICIENT_BUFFER = statusCode(number, 6); \
  constexpr int name##_ERROR_NOT_INITIALIZED = statusCode(number, 7);     \
  constexpr int name##_ERROR_ALREADY_INITIALIZED = statusCode(number, 8); \
  constexpr int name##_ERROR_UNEXPECTED = statusCode(number, 9);

#define QUARN_IGNORE_ROW(...)
#define QUARN_PRODUCED_CODES(number, name, count)                           \
  constexpr uint32_t name##_MODULE = number;                                \
  QUARN_COMMON_CODES(number, name)                                          \
  QUARN_##name##_ENTRIES(QUARN_ENTRY_CODE_OF_##name)                        \
  constexpr int name##_ERROR_UNKNOWN = statusCode(number, (count) - 1);

// One entry macro per produced row, so that the entry list can name its module.
#define QUARN_DEFINE_ENTRY_CODE(module, index, constant) constexpr int constant = statusCode(module, index);
#define QUARN_ENTRY_CODE_OF_GLOBAL(index, constant, text) QUARN_DEFINE_ENTRY_CODE(0x00, index, constant)
#define QUARN_ENTRY_CODE_OF_EVENT(index, constant, text) QUARN_DEFINE_ENTRY_CODE(0x01, index, constant)
#define QUARN_ENTRY_CODE_OF_IPCTRANSPORT(index, constant, text) QUARN_DEFINE_ENTRY_CODE(0x04, index, constant)
#define QUARN_ENTRY_CODE_OF_IPCDEPOT(index, constant, text) QUARN_DEFINE_ENTRY_CODE(0x05, index, constant)
#define QUARN_ENTRY_CODE_OF_NETINTERFACE(index, constant, text) QUARN_DEFINE_ENTRY_CODE(0x0e, index, constant)
#define QUARN_ENTRY_CODE_OF_TIMER(index, constant, text) QUARN_DEFINE_ENTRY_CODE(0x0f, index, constant)
#define QUARN_ENTRY_CODE_OF_TLV(index, constant, text) QUARN_DEFINE_ENTRY_CODE(0x11, index, constant)
#define QUARN_ENTRY_CODE_OF_SOCKETTRANSPORT(index, constant, text) QUARN_DEFINE_ENTRY_CODE(0x1e, index, constant)
#define QUARN_ENTRY_CODE_OF_IPADDR(index, constant, text) QUARN_DEFINE_ENTRY_CODE(0x23, index, constant)
#define QUARN_ENTRY_CODE_OF_SOCKETSUPPORT(index, constant, text) QUARN_DEFINE_ENTRY_CODE(0x25, index, constant)
#define QUARN_ENTRY_CODE_OF_THREAD(index, constant, text) QUARN_DEFINE_ENTRY_CODE(0x34, index, constant)
#define QUARN_ENTRY_CODE_OF_DOWNLOADER(index, constant, text) QUARN_DEFINE_ENTRY_CODE(0x77, index, constant)
#define QUARN_ENTRY_CODE_OF_EVENTLIST(index, constant, text) QUARN_DEFINE_ENTRY_CODE(0x8c, index, constant)
#define QUARN_ENTRY_CODE_OF_EXECUTIONCONTEXT(index, constant, text) QUARN_DEFINE_ENTRY_CODE(0x8d, index, constant)
#define QUARN_ENTRY_CODE_OF_TIMERLIST(index, constant, text) QUARN_DEFINE_ENTRY_CODE(0x8e, index, constant)
#define QUARN_ENTRY_CODE_OF_IPADDRLIST(index, constant, text) QUARN_DEFINE_ENTRY_CODE(0xa2, index, constant)
#define QUARN_ENTRY_CODE_OF_QOS_WRAPPER(index, constant, text) QUARN_DEFINE_ENTRY_CODE(0xbb, index, constant)

QUARN_ERROR_NAME_ROWS(QUARN_IGNORE_ROW, QUARN_IGNORE_ROW, QUARN_PRODUCED_CODES, QUARN_IGNORE_ROW, QUARN_IGNORE_ROW)
