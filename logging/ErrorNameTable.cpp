// The error-name table, expanded from the row list in ErrorNameList.h.
#include "logging/ErrorNames.h"

#include <array>
#include <cstddef>

namespace {

struct OwnEntry {
  uint32_t index;
  const char* text;
};

using CommonTen = std::array<const char*, 10>;

// A named row: the common ten, null where the module's own entries are not
// known to this library, and the closing unknown entry.
template <size_t Count>
constexpr std::array<const char*, Count> makeRow(const CommonTen& common, const char* unknown) {
  static_assert(Count >= 11, "a named row holds the common ten and its unknown entry");
  std::array<const char*, Count> row{};
  for (size_t i = 0; i < 10; ++i) row[i] = common[i];
  row[Count - 1] = unknown;
  return row;
}

// A produced row also carries the module's own entries at their indexes.
template <size_t Count, size_t OwnCount>
constexpr std::array<const char*, Count> makeRow(const CommonTen& common, const OwnEntry (&own)[OwnCount],
                                                 const char* unknown) {
  std::array<const char*, Count> row = makeRow<Count>(common, unknown);
  for (const OwnEntry& entry : own) row[entry.index] = entry.text;
  return row;
}

template <size_t Count, size_t OwnCount>
constexpr bool ownEntriesFillTheRow(const OwnEntry (&own)[OwnCount]) {
  if (OwnCount != Count - 11) return false;
  for (size_t i = 0; i < OwnCount; ++i) {
    if (own[i].index != 10 + i) return false;
  }
  return true;
}

#define QUARN_COMMON_TEN(name)                                                                           \
  CommonTen {                                                                                            \
    #name "_SUCCESS", #name "_ERROR_NOT_IMPLEMENTED", #name "_ERROR_BAD_PARAMETER", #name "_ERROR_BAD_HANDLE", \
        #name "_ERROR_MEMALLOC_FAILED", #name "_ERROR_NULL_POINTER", #name "_ERROR_INSUFFICIENT_BUFFER",   \
        #name "_ERROR_NOT_INITIALIZED", #name "_ERROR_ALREADY_INITIALIZED", #name "_ERROR_UNEXPECTED"      \
  }

#define QUARN_OWN_ENTRY(index, constant, text) OwnEntry{index, text},

#define QUARN_NAMED_ARRAY(number, name, count) QUARN_NAMED_UNKNOWN_AS_ARRAY(number, name, count, name)
#define QUARN_NAMED_UNKNOWN_AS_ARRAY(number, name, count, prefix) \
  constexpr auto kRow_##name = makeRow<count>(QUARN_COMMON_TEN(name), #prefix "_ERROR_UNKNOWN");
#define QUARN_PRODUCED_ARRAY(number, name, count)                                                          \
  constexpr OwnEntry kOwn_##name[] = {QUARN_##name##_ENTRIES(QUARN_OWN_ENTRY)};                            \
  static_assert(ownEntriesFillTheRow<count>(kOwn_##name), #name ": own entries must be 10..count-2");      \
  constexpr auto kRow_##name = makeRow<count>(QUARN_COMMON_TEN(name), kOwn_##name, #name "_ERROR_UNKNOWN");
#define QUARN_NO_ARRAY(number)

QUARN_ERROR_NAME_ROWS(QUARN_NAMED_ARRAY, QUARN_NAMED_UNKNOWN_AS_ARRAY, QUARN_PRODUCED_ARRAY, QUARN_NO_ARRAY,
                      QUARN_NO_ARRAY)

// Seventeen rows of other components describe every index with this one entry.
constexpr const char* kSharedRow[] = {"DUMMY_ERROR_NOT_IMPLEMENTED"};

#define QUARN_NAMED_ROW(number, name, count) ErrorNameRow{count, kRow_##name.data()},
#define QUARN_NAMED_UNKNOWN_AS_ROW(number, name, count, prefix) QUARN_NAMED_ROW(number, name, count)
#define QUARN_SHARED_ROW(number) ErrorNameRow{1, kSharedRow},
#define QUARN_EMPTY_ROW(number) ErrorNameRow{0, nullptr},

constexpr ErrorNameRow kTable[] = {QUARN_ERROR_NAME_ROWS(QUARN_NAMED_ROW, QUARN_NAMED_UNKNOWN_AS_ROW, QUARN_NAMED_ROW,
                                                         QUARN_SHARED_ROW, QUARN_EMPTY_ROW)};

// Checks of the transcription: row count, total entries, and that every
// line of the list sits at the position its number says.
#define QUARN_NUMBER_OF(number, ...) number,
constexpr uint32_t kRowNumbers[] = {QUARN_ERROR_NAME_ROWS(QUARN_NUMBER_OF, QUARN_NUMBER_OF, QUARN_NUMBER_OF,
                                                          QUARN_NUMBER_OF, QUARN_NUMBER_OF)};

constexpr bool rowsNumberedByPosition() {
  for (size_t i = 0; i < std::size(kRowNumbers); ++i) {
    if (kRowNumbers[i] != i) return false;
  }
  return true;
}

constexpr uint32_t totalEntries() {
  uint32_t total = 0;
  for (const ErrorNameRow& row : kTable) total += row.count;
  return total;
}

static_assert(std::size(kTable) == kErrorNameRowCount, "the table has 260 rows");
static_assert(std::size(kRowNumbers) == kErrorNameRowCount, "one number per row");
static_assert(rowsNumberedByPosition(), "each row's number equals its position");
static_assert(totalEntries() == 4459, "the rows hold 4,459 entries");

}  // namespace

const ErrorNameRow* getErrorNameTable() { return kTable; }
