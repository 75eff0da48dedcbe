// Calls that fill a caller's buffer may use every byte of the length they are
// given, and none after it: the stand-in writes the whole length, so a length
// larger than the buffer is an overrun the sanitized build reports, even when
// the data would have fitted.
#include <windows.h>
#include <iphlpapi.h>
#include <winternl.h>

#include "testctl.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

const BYTE kUntouched = 0x5A;
const size_t kGuard = 16;

ULONG listFolder(BYTE* buffer, ULONG length) {
  HANDLE folder = CreateFileW(L"C:\\data", FILE_LIST_DIRECTORY | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return GetLastError();
  IO_STATUS_BLOCK io = {};
  NTSTATUS status = NtQueryDirectoryFile(folder, nullptr, nullptr, nullptr, &io, buffer, length,
                                         FileIdBothDirectoryInformation, FALSE, nullptr, TRUE);
  CloseHandle(folder);
  return static_cast<ULONG>(status);
}

}  // namespace

TEST(OutputBuffer, AFilledBufferIsUsedToItsLengthAndNotBeyond) {
  testctl::writeFile(L"C:\\data\\a.txt", "a");
  testctl::seedAdapters({testctl::SeededAdapter{}});
  const struct {
    const char* label;
    ULONG length;
    std::function<ULONG(BYTE*, ULONG)> call;
  } cases[] = {
      {"a folder listing", 4096, listFolder},
      {"the adapter addresses", 16384,
       [](BYTE* buffer, ULONG length) {
         return GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer), &length);
       }},
      {"the adapter information", 16384,
       [](BYTE* buffer, ULONG length) {
         return GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buffer), &length);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<BYTE> buffer(c.length + kGuard, kUntouched);
    ASSERT_EQ(c.call(buffer.data(), c.length), 0u);
    EXPECT_NE(buffer[c.length - 1], kUntouched) << "the last byte of the length is the call's to use";
    EXPECT_EQ(std::vector<BYTE>(buffer.begin() + c.length, buffer.end()), std::vector<BYTE>(kGuard, kUntouched));
  }
}
