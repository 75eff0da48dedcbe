#include "ActionFrame.h"

#include "InstallerProperty.h"
#include "LogMessage.h"

UINT readActionData(MSIHANDLE installHandle, std::wstring& value) {
  UINT result = getInstallerProperty(installHandle, value);
  if (result != ERROR_SUCCESS) logMessage(installHandle, "getInstallerProperty error %d", static_cast<int>(result));
  return result;
}
