#include <windows.h>

#include "vpn/Common/Utility/DeleteFile.h"

#include "logging/DebugLog.h"
#include "vpn/Common/Utility/Win/NarrowText.h"

#include <cwchar>

std::wstring RebootDeleteName(const std::wstring& targetFolder, const std::wstring& fileName) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t stamp[16];
  swprintf(stamp, sizeof stamp / sizeof stamp[0], L"%02u%02u%02u%02u%02u%04u", now.wHour, now.wMinute, now.wSecond,
           now.wDay, now.wMonth, now.wYear);
  std::wstring name = targetFolder;
  if (name.empty() || name.back() != L'\\') name += L'\\';
  return name + L"Orvalink_delete_after_reboot_" + stamp + L"_" + fileName;
}

bool FileRenameDeleteOnReboot(const std::wstring& file, bool moveFirst, const std::wstring& temporaryFolder) {
  const char* const function = "FileRenameDeleteOnReboot";
  DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  bool result = true;
  std::wstring toMark = file;
  if (moveFirst) {
    size_t split = file.find_last_of(L"\\/");
    std::wstring folder = split == std::wstring::npos ? std::wstring() : file.substr(0, split);
    std::wstring name = split == std::wstring::npos ? file : file.substr(split + 1);
    std::wstring rebootName = RebootDeleteName(temporaryFolder.empty() ? folder : temporaryFolder, name);
    if (MoveFileExW(file.c_str(), rebootName.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      toMark = rebootName;
    } else {
      logDebugReturnCode(function, SOURCE_LOCATION, 'E', "::MoveFileEx", static_cast<int>(GetLastError()), nullptr,
                         "Unable to move %s to %s", narrowText(file).c_str(), narrowText(rebootName).c_str());
      result = false;
    }
  }
  if (!MoveFileExW(toMark.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    logDebugReturnCode(function, SOURCE_LOCATION, 'E', "::MoveFileEx", static_cast<int>(GetLastError()), nullptr,
                       "Unable to mark file %s for deletion", narrowText(toMark).c_str());
    result = false;
  }
  return result;
}
