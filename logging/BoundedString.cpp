#include "logging/BoundedString.h"

#include "logging/AnsiCharacters.h"
#include "logging/LogFormatter.h"

#include <cstring>

uint32_t boundedStrLen(const char* text, uint32_t max) {
  if (!text || max == 0) return 0;
  uint32_t length = 0;
  while (length < max && text[length] != '\0') ++length;
  return length;
}

uint32_t boundedStrCopy(char* destination, const char* source, uint32_t size) {
  if (!source) return 0;
  uint32_t length = boundedStrLen(source, size);
  if (destination && size != 0) {
    uint32_t copied = length < size - 1 ? length : size - 1;
    std::memcpy(destination, source, copied);
    destination[copied] = '\0';
  }
  return length;
}

int boundedVsnprintf(char* buffer, uint32_t size, const char* format, va_list args) {
  if (size == 0 || !buffer || !format) return static_cast<int>(size);
  // The result is the full length, the text is cut to size - 1. A failed
  // format may leave partial text behind.
  int length = logVsnprintf(buffer, size, format, args);
  if (length < 0) {
    buffer[0] = '\0';
    return static_cast<int>(size);
  }
  if (static_cast<uint32_t>(length) < size) return length;
  buffer[CAnsiCharacters().wholeLength(buffer, size - 1)] = '\0';
  return static_cast<int>(size);
}

int boundedSnprintf(char* buffer, uint32_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = boundedVsnprintf(buffer, size, format, args);
  va_end(args);
  return result;
}
