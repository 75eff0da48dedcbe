#include "InstallerProperty.h"

#include "LogMessage.h"

#include <windows.h>
#include <msiquery.h>

UINT getInstallerProperty(MSIHANDLE installHandle, std::wstring& value) {
  static const wchar_t kName[] = L"CustomActionData";
  value.clear();

  // The first call only asks for the length.
  wchar_t empty[1] = {L'\0'};
  DWORD count = 0;
  UINT result = MsiGetPropertyW(installHandle, kName, empty, &count);
  if (result == ERROR_MORE_DATA) {
    ++count;
    value.assign(count, L'\0');
    result = MsiGetPropertyW(installHandle, kName, value.data(), &count);
  }
  if (result != ERROR_SUCCESS) {
    logMessage(installHandle, "MsiGetPropertyW error %d", static_cast<int>(result));
    value.clear();
    return ERROR_INSTALL_FAILURE;
  }
  value.resize(value.find(L'\0') == std::wstring::npos ? value.size() : value.find(L'\0'));
  return ERROR_SUCCESS;
}
