#include <windows.h>

#include "logging/LogFormatter.h"

#include "vpn/Common/Utility/Win/NarrowText.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <type_traits>

namespace {

// Where the text goes: as much as fits before the terminating zero, and the
// length the whole text has.
class Output {
 public:
  Output(char* buffer, size_t size) : buffer_(buffer), size_(size) {}

  void append(const char* text, size_t length) {
    size_t copied = length < room() ? length : room();
    if (copied != 0) std::memcpy(buffer_ + used_, text, copied);
    used_ += copied;
    total_ += length;
  }
  void pad(size_t count) {
    for (size_t i = 0; i < count; ++i) append(" ", 1);
  }

  // One conversion of the C runtime's formatter, written in place.
  template <typename Value>
  bool convert(const char* conversion, Value value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int length = size_ != 0 ? std::snprintf(buffer_ + used_, size_ - used_, conversion, value)
                            : std::snprintf(nullptr, 0, conversion, value);
#pragma GCC diagnostic pop
    if (length < 0) return false;
    size_t written = static_cast<size_t>(length);
    used_ += written < room() ? written : room();
    total_ += written;
    return true;
  }

  // Where the output stands, to take back what a failed conversion wrote.
  struct Mark {
    size_t used;
    size_t total;
  };
  Mark mark() const { return {used_, total_}; }
  void rewind(Mark mark) {
    used_ = mark.used;
    total_ = mark.total;
  }

  // The result: the whole length, or -1 when it is beyond an int.
  int finish() {
    if (size_ != 0) buffer_[used_] = '\0';
    return total_ > static_cast<size_t>(INT_MAX) ? -1 : static_cast<int>(total_);
  }

 private:
  size_t room() const { return used_ + 1 < size_ ? size_ - used_ - 1 : 0; }

  char* buffer_;
  size_t size_;
  size_t used_ = 0;
  size_t total_ = 0;
};

// One conversion of the format: "%", flags, width, precision, length, type.
struct Conversion {
  char flags[6] = {};
  bool leftAligned = false;
  int width = -1;      // -1: none
  int precision = -1;  // -1: none
  char length[3] = {};
  char type = 0;

  bool lengthIs(const char* wanted) const { return std::strcmp(length, wanted) == 0; }

  // The conversion as the C runtime takes it, with a star's value written in.
  void text(char* out, size_t size) const { textAs(out, size, length, type); }
  // The same with another length and type: a narrow text in place of a wide one.
  void textAs(char* out, size_t size, const char* lengthText, char typeText) const {
    char widthText[16] = "";
    char precisionText[16] = "";
    if (width >= 0) std::snprintf(widthText, sizeof widthText, "%d", width);
    if (precision >= 0) std::snprintf(precisionText, sizeof precisionText, ".%d", precision);
    std::snprintf(out, size, "%%%s%s%s%s%c", flags, widthText, precisionText, lengthText, typeText);
  }
};

// Reads a decimal number of the format; false past INT_MAX.
bool readNumber(const char*& p, int& number) {
  long long value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p++ - '0');
    if (value > INT_MAX) return false;
  }
  number = static_cast<int>(value);
  return true;
}

// Reads the conversion after a "%", taking a star's value from the
// arguments; false for what the format may not hold here.
bool readConversion(const char*& p, va_list& args, Conversion& c) {
  size_t flagCount = 0;
  while (*p && std::strchr("-+ #0", *p)) {
    if (*p == '-') c.leftAligned = true;
    if (flagCount + 1 < sizeof c.flags && !std::strchr(c.flags, *p)) c.flags[flagCount++] = *p;
    ++p;
  }
  if (*p == '*') {
    ++p;
    int width = va_arg(args, int);
    if (width < 0) {
      // A negative width read from the arguments aligns to the left.
      if (width == INT_MIN) return false;
      width = -width;
      c.leftAligned = true;
      if (!std::strchr(c.flags, '-') && flagCount + 1 < sizeof c.flags) c.flags[flagCount++] = '-';
    }
    c.width = width;
  } else if (*p >= '1' && *p <= '9' && !readNumber(p, c.width)) {
    return false;
  }
  if (*p == '.') {
    ++p;
    if (*p == '*') {
      ++p;
      int precision = va_arg(args, int);
      c.precision = precision < 0 ? -1 : precision;
    } else if (!readNumber(p, c.precision)) {
      return false;
    }
  }
  static const char* const kLengths[] = {"hh", "h", "ll", "l", "j", "z", "t", "L"};
  for (const char* length : kLengths) {
    size_t n = std::strlen(length);
    if (std::strncmp(p, length, n) == 0) {
      std::memcpy(c.length, length, n);
      p += n;
      break;
    }
  }
  // A "$" would make the number read as a width an argument's position.
  if (*p == '\0' || *p == '$') return false;
  c.type = *p++;
  return true;
}

// Units converted at once: a surrogate pair is never split, and the
// precision is kept by whole characters, so then one character at a time.
constexpr size_t kPieceUnits = 64;
// The most bytes one unit becomes (a whole code point in UTF-8, where a
// WCHAR holds one).
constexpr size_t kMaxBytesPerUnit = 4;

// The units of the next piece: at most `most`, but a pair whole.
size_t pieceUnits(const wchar_t* text, size_t left, size_t most) {
  size_t units = left < most ? left : most;
  if (units < left && isHighSurrogate(text[units - 1]) && isLowSurrogate(text[units])) {
    if (units == 1) {
      ++units;
    } else {
      --units;
    }
  }
  return units;
}

// Converts the wide text, whole characters within `limit` bytes, into `out`
// (none: only measures). Returns the bytes it gives, or -1 when the
// converter fails.
long long convertWide(const wchar_t* text, size_t units, size_t limit, Output* out) {
  size_t most = limit == SIZE_MAX ? kPieceUnits : 1;
  size_t shown = 0;
  for (size_t done = 0; done < units;) {
    size_t piece = pieceUnits(text + done, units - done, most);
    char bytes[(kPieceUnits + 1) * kMaxBytesPerUnit];
    int converted = narrowInto(text + done, static_cast<int>(piece), bytes, static_cast<int>(sizeof bytes));
    if (converted <= 0) return -1;
    if (limit != SIZE_MAX && shown + static_cast<size_t>(converted) > limit) break;
    if (out) out->append(bytes, static_cast<size_t>(converted));
    shown += static_cast<size_t>(converted);
    done += piece;
  }
  return static_cast<long long>(shown);
}

// A wide text of `units` units for "%ls" or "%lc": converted here, padded
// to the width, cut to the precision by whole characters.
bool appendWide(Output& out, const Conversion& c, const wchar_t* text, size_t units) {
  size_t limit = c.precision >= 0 ? static_cast<size_t>(c.precision) : SIZE_MAX;
  Output::Mark start = out.mark();
  size_t width = c.width > 0 ? static_cast<size_t>(c.width) : 0;
  long long shown = 0;
  if (width != 0 && !c.leftAligned) {
    shown = convertWide(text, units, limit, nullptr);
    if (shown >= 0 && static_cast<size_t>(shown) < width) out.pad(width - static_cast<size_t>(shown));
  }
  if (shown >= 0) shown = convertWide(text, units, limit, &out);
  if (shown < 0) {
    // The text cannot be converted: it shows as a text that cannot.
    out.rewind(start);
    char narrow[48];
    c.textAs(narrow, sizeof narrow, "", 's');
    return out.convert(narrow, kUnconvertedText);
  }
  if (c.leftAligned && static_cast<size_t>(shown) < width) out.pad(width - static_cast<size_t>(shown));
  return true;
}

template <typename Signed, typename Unsigned>
bool appendInteger(Output& out, const char* conversion, bool isSigned, va_list& args) {
  if (isSigned) return out.convert(conversion, va_arg(args, Signed));
  return out.convert(conversion, va_arg(args, Unsigned));
}

// An integer conversion, read from the arguments in the type its length names.
bool appendInteger(Output& out, const Conversion& c, const char* conversion, va_list& args) {
  bool isSigned = c.type == 'd' || c.type == 'i';
  if (c.lengthIs("") || c.lengthIs("h") || c.lengthIs("hh")) {
    return appendInteger<int, unsigned>(out, conversion, isSigned, args);
  }
  if (c.lengthIs("l")) return appendInteger<long, unsigned long>(out, conversion, isSigned, args);
  if (c.lengthIs("ll")) return appendInteger<long long, unsigned long long>(out, conversion, isSigned, args);
  if (c.lengthIs("j")) return appendInteger<intmax_t, uintmax_t>(out, conversion, isSigned, args);
  if (c.lengthIs("z")) return appendInteger<std::make_signed_t<size_t>, size_t>(out, conversion, isSigned, args);
  if (c.lengthIs("t")) return appendInteger<ptrdiff_t, std::make_unsigned_t<ptrdiff_t>>(out, conversion, isSigned, args);
  return false;
}

// The units of a wide text before its zero, or before `most`.
size_t wideLength(const wchar_t* text, size_t most) {
  size_t units = 0;
  while (units < most && text[units] != L'\0') ++units;
  return units;
}

// One conversion and its argument; false for one it cannot write.
bool appendConversion(Output& out, const Conversion& c, va_list& args) {
  char conversion[48];
  c.text(conversion, sizeof conversion);
  switch (c.type) {
    case '%':
      out.append("%", 1);
      return true;
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X':
      return !c.lengthIs("L") && appendInteger(out, c, conversion, args);
    case 'c':
      if (c.lengthIs("l")) {
        // A wint_t narrower than an int arrives as an int.
        using PromotedWint = std::conditional_t<(sizeof(wint_t) < sizeof(int)), int, wint_t>;
        wchar_t character = static_cast<wchar_t>(va_arg(args, PromotedWint));
        return appendWide(out, c, &character, 1);
      }
      return c.lengthIs("") && out.convert(conversion, va_arg(args, int));
    case 's':
      if (c.lengthIs("l")) {
        const wchar_t* text = va_arg(args, const wchar_t*);
        if (!text) return appendWide(out, c, L"(null)", 6);
        // Without a precision the text must end in a zero; with one it is
        // read no further than needed.
        size_t most = c.precision >= 0 ? static_cast<size_t>(c.precision) : SIZE_MAX;
        return appendWide(out, c, text, wideLength(text, most));
      }
      if (c.lengthIs("")) {
        const char* text = va_arg(args, const char*);
        return out.convert(conversion, text ? text : "(null)");
      }
      return false;
    case 'p':
      return c.lengthIs("") && out.convert(conversion, va_arg(args, void*));
    case 'a':
    case 'A':
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
      if (c.lengthIs("L")) return out.convert(conversion, va_arg(args, long double));
      return (c.lengthIs("") || c.lengthIs("l")) && out.convert(conversion, va_arg(args, double));
    default:
      // "%n" among them: a log line writes nothing back.
      return false;
  }
}

}  // namespace

int logVsnprintf(char* buffer, size_t size, const char* format, va_list args) {
  Output out(buffer, size);
  if (!format) {
    out.finish();
    return -1;
  }
  va_list rest;
  va_copy(rest, args);
  bool written = true;
  for (const char* p = format; written && *p;) {
    const char* percent = std::strchr(p, '%');
    if (!percent) {
      out.append(p, std::strlen(p));
      break;
    }
    out.append(p, static_cast<size_t>(percent - p));
    p = percent + 1;
    Conversion c;
    written = readConversion(p, rest, c) && appendConversion(out, c, rest);
  }
  va_end(rest);
  int length = out.finish();
  return written ? length : -1;
}
