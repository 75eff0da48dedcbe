// Ordinal string comparison. Ignoring case folds with the simple uppercase
// mapping of ASCII, Latin-1 and Latin Extended-A, the letters of the paths
// of the code pages modelled here; scripts without case (kana, CJK, Hangul)
// compare as they are. Any other character with case is not modelled.
#include "shim.h"

#include <cwchar>

namespace {

struct Range {
  wchar_t first;
  wchar_t last;
};

// Blocks whose characters have no case, beyond Latin Extended-A.
const Range kCaseless[] = {
    {0x2010, 0x2027}, {0x2030, 0x205E}, {0x20A0, 0x20C0}, {0x3000, 0x9FFF},
    {0xAC00, 0xD7A3}, {0xE000, 0xF8FF}, {0xFF61, 0xFF9F}, {0xFFFD, 0xFFFD},
};

// Latin Extended-A pairs an upper- and a lowercase letter in neighbouring
// code points; which one comes first changes twice in the block.
wchar_t upperLatinExtendedA(wchar_t c) {
  bool upperIsEven = (c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
  bool upperIsOdd = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
  bool isLower = (upperIsEven && c % 2 == 1) || (upperIsOdd && c % 2 == 0);
  if (isLower) return static_cast<wchar_t>(c - 1);
  if (upperIsEven || upperIsOdd || c == 0x138 || c == 0x149 || c == 0x178) return c;
  // The dotted and dotless i and the long s fold across blocks.
  shim::unmodelled("CompareStringOrdinal", "case of character", c);
}

wchar_t upper(wchar_t c) {
  if (c >= L'a' && c <= L'z') return static_cast<wchar_t>(c - 0x20);
  if (c < 0xB5) return c;
  if (c == 0xB5) shim::unmodelled("CompareStringOrdinal", "case of character", c);  // micro sign: Greek mu
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<wchar_t>(c - 0x20);
  if (c == 0xFF) return static_cast<wchar_t>(0x178);
  if (c <= 0xFF) return c;
  if (c <= 0x17F) return upperLatinExtendedA(c);
  for (const Range& range : kCaseless) {
    if (c >= range.first && c <= range.last) return c;
  }
  shim::unmodelled("CompareStringOrdinal", "case of character", c);
}

}  // namespace

extern "C" int WINAPI CompareStringOrdinal(LPCWSTR string1, int count1, LPCWSTR string2, int count2,
                                           BOOL ignoreCase) {
  if (auto error = shim::fault("CompareStringOrdinal")) {
    SetLastError(*error);
    return 0;
  }
  if (!string1 || !string2 || (ignoreCase != FALSE && ignoreCase != TRUE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // -1 stands for a terminated text; other negative counts are not modelled.
  if (count1 < -1) shim::unmodelled("CompareStringOrdinal", "count", static_cast<unsigned>(count1));
  if (count2 < -1) shim::unmodelled("CompareStringOrdinal", "count", static_cast<unsigned>(count2));
  size_t length1 = count1 < 0 ? std::wcslen(string1) : static_cast<size_t>(count1);
  size_t length2 = count2 < 0 ? std::wcslen(string2) : static_cast<size_t>(count2);
  for (size_t i = 0; i < length1 && i < length2; ++i) {
    wchar_t a = ignoreCase ? upper(string1[i]) : string1[i];
    wchar_t b = ignoreCase ? upper(string2[i]) : string2[i];
    if (a != b) return a < b ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
  }
  if (length1 == length2) return CSTR_EQUAL;
  return length1 < length2 ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
}
