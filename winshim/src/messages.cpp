// Message tables for FormatMessageW: the system's, the process image's and
// those of the loadable DLLs, each seeded by the tests.
#include "shim.h"

#include "testctl.h"

#include <cstring>
#include <map>
#include <mutex>

namespace {

using Table = std::map<DWORD, std::wstring>;

std::mutex guard;
std::map<testctl::MessageSource, Table> tables;
const char kBufferOwner[] = "FormatMessageW";

// The process image has no table of its own unless a test seeds one.
bool sourceOf(DWORD flags, LPCVOID source, testctl::MessageSource& out) {
  if (flags & FORMAT_MESSAGE_FROM_HMODULE) {
    if (!source) {
      out = testctl::MessageSource::ProcessImage;
      return true;
    }
    std::wstring name = shim::moduleName(static_cast<HMODULE>(const_cast<void*>(source)));
    if (name == L"wininet.dll") out = testctl::MessageSource::Wininet;
    else if (name == L"winhttp.dll") out = testctl::MessageSource::Winhttp;
    else return false;
    return true;
  }
  if (flags & FORMAT_MESSAGE_FROM_SYSTEM) {
    out = testctl::MessageSource::System;
    return true;
  }
  return false;
}

}  // namespace

extern "C" DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                                       DWORD size, va_list* arguments) {
  if (auto error = shim::fault("FormatMessageW")) {
    SetLastError(*error);
    return 0;
  }
  // Only the form the project uses is modelled: a text from one table, in a
  // buffer the call allocates, with its inserts left as they are (the
  // arguments are then not read). The tables hold one language each.
  const char* const call = "FormatMessageW";
  shim::requireOnly(call, "flags", flags,
                    FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_HMODULE |
                        FORMAT_MESSAGE_FROM_SYSTEM);
  if (!(flags & FORMAT_MESSAGE_ALLOCATE_BUFFER)) shim::unmodelled(call, "flags without ALLOCATE_BUFFER", flags);
  if (!(flags & FORMAT_MESSAGE_IGNORE_INSERTS)) shim::unmodelled(call, "flags without IGNORE_INSERTS", flags);
  DWORD tableFlags = flags & (FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM);
  if (tableFlags != FORMAT_MESSAGE_FROM_HMODULE && tableFlags != FORMAT_MESSAGE_FROM_SYSTEM) {
    shim::unmodelled(call, "flags naming other than one message table", flags);
  }
  if (languageId != 0) shim::unmodelled(call, "language", languageId);
  (void)arguments;
  if (!buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  *reinterpret_cast<LPWSTR*>(buffer) = nullptr;
  testctl::MessageSource from;
  if (!sourceOf(flags, source, from)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  std::lock_guard<std::mutex> hold(guard);
  const Table& table = tables[from];
  auto it = table.find(messageId);
  if (it == table.end()) {
    SetLastError(from == testctl::MessageSource::System ? ERROR_MR_MID_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
  }
  size_t length = it->second.size();
  // The caller frees the text with LocalFree, as Windows allocates it with
  // LocalAlloc; `size` asks for at least that many characters.
  size_t units = length + 1 > size ? length + 1 : size;
  auto* text = static_cast<wchar_t*>(shim::localAlloc(units * sizeof(wchar_t), kBufferOwner));
  if (!text) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  std::wmemcpy(text, it->second.c_str(), length + 1);
  *reinterpret_cast<LPWSTR*>(buffer) = text;
  return static_cast<DWORD>(length);
}

namespace shim {

void resetMessages() {
  std::lock_guard<std::mutex> hold(guard);
  tables.clear();
  // What every Windows machine has; tests seed the rest.
  tables[testctl::MessageSource::System][ERROR_ACCESS_DENIED] = L"Access is denied.\r\n";
  tables[testctl::MessageSource::Wininet][12002] = L"The operation timed out\r\n";
  tables[testctl::MessageSource::Winhttp][12002] = L"The operation timed out\r\n";
}

}  // namespace shim

namespace testctl {

void seedMessage(MessageSource source, DWORD id, const std::wstring& text) {
  std::lock_guard<std::mutex> hold(guard);
  tables[source][id] = text;
}

unsigned liveMessageBuffers() { return static_cast<unsigned>(shim::liveLocalBlocksOf(kBufferOwner)); }

}  // namespace testctl
