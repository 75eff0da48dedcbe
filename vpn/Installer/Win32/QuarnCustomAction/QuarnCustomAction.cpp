// The actions of the tunnel-client library and the frame they all run in.
#include <winsock2.h>
#include <windows.h>
#include <msi.h>
#include <msiquery.h>
#include <userenv.h>

#include "vpn/Installer/Win32/QuarnCustomAction/QuarnCustomAction.h"

#include "logging/DebugLog.h"
#include "logging/LoggerScope.h"
#include "vpn/Common/Utility/ACLHelper.h"
#include "vpn/Common/Utility/DeleteFolder.h"
#include "vpn/Common/Utility/DeviceID.h"
#include "vpn/Common/Utility/ExecutionContext.h"
#include "vpn/Common/Utility/InstanceSmartPtr.h"
#include "vpn/Common/Utility/PrivilegedAcl.h"
#include "vpn/Common/Utility/Win/FileSystem.h"
#include "vpn/Common/Utility/Win/NarrowText.h"
#include "vpn/Common/Utility/Win/OperatingSystem.h"
#include "vpn/Common/Utility/Win/FolderSecurity.h"
#include "vpn/Common/Utility/Win/PathPins.h"
#include "vpn/Common/Utility/Win/SafePath.h"
#include "vpn/Common/Utility/Win/TrustedAccounts.h"
#include "vpn/Common/Utility/Win/WinRegistry.h"
#include "vpn/Downloader/AgentIpc.h"
#include "vpn/Installer/Win32/QuarnCustomAction/MsiLogger.h"

#include <cwchar>
#include <exception>
#include <filesystem>
#include <new>

namespace {

using ActionWork = UINT (*)(MSIHANDLE installHandle);

// Every action runs here: its own installer-log sink for the length of the
// action, the start line, and the library's one exception boundary. The work
// logs the end line itself, once its outcome is decided.
UINT runAction(MSIHANDLE installHandle, const char* actionName, ActionWork work) {
  // The action goes on without a sink or message modules: its result counts,
  // not its log.
  int scopeResult = 0;
  CLoggerScope scope(&scopeResult, new (std::nothrow) CMsiLogger(installHandle));
  logDebugMessage(actionName, SOURCE_LOCATION, 'I', "Start %s action", actionName);
  try {
    return work(installHandle);
  } catch (const std::exception& e) {
    logDebugMessage(actionName, SOURCE_LOCATION, 'E', "%s failed with exception: %s", actionName, e.what());
  } catch (...) {
    logDebugMessage(actionName, SOURCE_LOCATION, 'E', "%s failed with exception: %s", actionName,
                    "unknown exception");
  }
  return ERROR_INSTALL_FAILURE;
}

// Only a state the agent reports stops the installation: every failure to
// ask lets it go on, without the end line.
UINT checkForActiveVpnSession(MSIHANDLE) {
  const char* const action = "CA_CheckForActiveVpnSession";
  CExecutionContext* created = nullptr;
  int code = CExecutionContext::CreateMultitonInstance(&created);
  // Holds nothing when the creation failed, so a context that already
  // exists is left alone.
  CInstanceSmartPtr<CExecutionContext> context(created);
  if (code != 0) {
    logDebugReturnCode(action, SOURCE_LOCATION, 'E', "CExecutionContext::CreateMultitonInstance", code, nullptr,
                       nullptr);
    return ERROR_SUCCESS;
  }
  // Declared after the context holder: the connection is closed before
  // the context goes.
  CAgentIpc agent(0);
  code = agent.Connect(L"vpninstall", 0);
  if (code != 0) {
    logDebugReturnCode(action, SOURCE_LOCATION, 'E', "CAgentIpc::Connect", code, nullptr, nullptr);
    return ERROR_SUCCESS;
  }
  TunnelState state = 0;
  code = agent.GetTunnelState(&state);
  if (code != 0) {
    logDebugReturnCode(action, SOURCE_LOCATION, 'I', "CAgentIpc::GetTunnelState", code, nullptr, nullptr);
    return ERROR_SUCCESS;
  }
  UINT result = ERROR_SUCCESS;
  if (state != 3 && state != 4) {
    logDebugMessage(action, SOURCE_LOCATION, 'E', "VPN session is active. Tunnel State - %d", static_cast<int>(state));
    result = ERROR_INSTALL_FAILURE;
  }
  logDebugMessage(action, SOURCE_LOCATION, 'I', "End CA_CheckForActiveVpnSession action");
  return result;
}

UINT checkArm64(MSIHANDLE installHandle) {
  // A failed set is logged by SetInstallerProperty; the check itself never fails.
  if (IsNativeArm64Machine()) SetInstallerProperty(installHandle, L"1");
  logDebugMessage("CA_CheckARM64", SOURCE_LOCATION, 'I', "End CA_CheckARM64 action");
  return ERROR_SUCCESS;
}

// Reads the folder path of a folder action; 0, or the code to return (logged).
UINT readFolderPath(MSIHANDLE installHandle, const char* actionName, std::wstring& folder) {
  UINT result = GetInstallerProperty(installHandle, folder);
  if (result != ERROR_SUCCESS)
    logDebugReturnCode(actionName, SOURCE_LOCATION, 'E', "GetInstallerProperty", static_cast<int>(result), nullptr,
                       nullptr);
  return result;
}

// The actions run as SYSTEM in the system folder: a path that is not a full
// path below a root would change system files. Empty paths take the
// action's own road to its failure line.
bool refuseUnsafePath(const char* actionName, const std::wstring& folder) {
  if (folder.empty() || IsSafeAbsolutePath(folder)) return false;
  logDebugMessage(actionName, SOURCE_LOCATION, 'E', "Refusing unsafe path \"%ls\"", folder.c_str());
  return true;
}

// A link among the folders above the named one would take the action to its
// target, and a folder above that cannot be opened cannot be checked.
bool refuseUnreachedPath(const char* actionName, const std::wstring& folder, const CPathPins& pins) {
  if (pins.reach() == CPathPins::Reach::BelowLink) {
    logDebugMessage(actionName, SOURCE_LOCATION, 'E', "\"%ls\" lies below the reparse point \"%ls\"", folder.c_str(),
                    pins.link().c_str());
    return true;
  }
  if (pins.reach() == CPathPins::Reach::Failed) {
    logDebugReturnCode(actionName, SOURCE_LOCATION, 'E', "NtCreateFile", static_cast<int>(pins.error()), nullptr,
                       "Unable to check the folders above \"%ls\"", folder.c_str());
    return true;
  }
  return false;
}

// Access is checked when a handle is opened, and no list set later takes
// back a handle opened before: an owner, who may always change the list,
// can keep one open across the lock-down. A named folder owned by anyone but
// SYSTEM, Administrators, TrustedInstaller or the account the action runs
// as is therefore refused before anything changes.
bool refuseForeignOwner(const char* actionName, CPinnedFolder& folder) {
  if (!folder.isPlainFolder()) return false;
  CFolderSecurity security;
  if (DWORD error = security.read(folder.handle())) {
    logDebugReturnCode(actionName, SOURCE_LOCATION, 'E', "GetSecurityInfo", static_cast<int>(error), nullptr,
                       "Unable to read the owner of \"%ls\"", folder.path().c_str());
    return true;
  }
  CTrustedAccounts trusted;
  if (trusted.isTrusted(security.owner())) return false;
  logDebugMessage(actionName, SOURCE_LOCATION, 'E',
                  "Refusing \"%ls\": it is owned by %s, not by SYSTEM, Administrators, TrustedInstaller or the "
                  "account the action runs as",
                  folder.path().c_str(), security.owner().c_str());
  return true;
}

// A folder the create action made is removed through its own handle; a
// link planted in it meanwhile is removed, never followed.
bool removeMade(const char* actionName, CPinnedFolder& made) {
  try {
    Win32FileSystem::remove_all(made);
    return true;
  } catch (const std::filesystem::filesystem_error& e) {
    logDebugMessage(actionName, SOURCE_LOCATION, 'E', "Failed to remove \"%ls\". %s", made.path().c_str(), e.what());
    return false;
  }
}

// Everything the create action made on its way, deepest first.
void removeWhatWasMade(const char* actionName, CPathPins& pins) {
  for (CPinnedFolder* made : pins.madeFolders())
    if (!removeMade(actionName, *made)) return;
}

UINT createPrivilegedFolder(MSIHANDLE installHandle) {
  const char* const action = "CA_CreatePrivilegedFolder";
  std::wstring folder;
  if (UINT result = readFolderPath(installHandle, action, folder)) return result;
  if (refuseUnsafePath(action, folder)) return ERROR_INSTALL_FAILURE;
  auto failedToCreate = [&](DWORD error) {
    logDebugMessage(action, SOURCE_LOCATION, 'E', "Failed to create \"%ls\". %s", folder.c_str(),
                    Win32FileSystem::failureText("create_directories", folder, error).c_str());
    return ERROR_INSTALL_FAILURE;
  };
  if (folder.empty()) return failedToCreate(ERROR_INVALID_PARAMETER);
  // The folder appears with its final list, so no user can write into it
  // before the reset; that list is built first.
  CPrivilegedFolderSecurity security;
  if (!security.build("SetACLPrivileged")) {
    logDebugMessage(action, SOURCE_LOCATION, 'E', "Failed to set ACL on \"%ls\"", folder.c_str());
    return ERROR_INSTALL_FAILURE;
  }
  // Each missing folder is made below the held one above it and held before
  // the next is made in it: a link met on the way stops the action before
  // anything is made behind it, and what was made goes again.
  CPathPins pins;
  CPathPins::Reach reach =
      pins.pinOrCreate(folder, kResetFolderAccess, security.attributes()->lpSecurityDescriptor);
  if (refuseUnreachedPath(action, folder, pins)) {
    removeWhatWasMade(action, pins);
    return ERROR_INSTALL_FAILURE;
  }
  switch (reach) {
    case CPathPins::Reach::CreateFailed:
    case CPathPins::Reach::Absent:
      return failedToCreate(pins.error());
    case CPathPins::Reach::BelowFile:
      return failedToCreate(ERROR_PATH_NOT_FOUND);
    case CPathPins::Reach::Named:
      if (!pins.named().isFolder()) return failedToCreate(ERROR_ALREADY_EXISTS);
      if (!pins.madeNamed() && refuseForeignOwner(action, pins.named())) return ERROR_INSTALL_FAILURE;
      break;
    default:
      break;
  }
  if (SetACLPrivileged(pins)) {
    logDebugMessage(action, SOURCE_LOCATION, 'I', "End CA_CreatePrivilegedFolder action");
    return ERROR_SUCCESS;
  }
  logDebugMessage(action, SOURCE_LOCATION, 'E', "Failed to set ACL on \"%ls\"", folder.c_str());
  if (reach == CPathPins::Reach::Named && pins.named().isLink()) {
    // The link is let go of, to be removed with the folders made around it.
    pins.named().close();
    removeWhatWasMade(action, pins);
  } else if (pins.madeNamed()) {
    // Only what this action made goes; the parents it made stay.
    removeMade(action, pins.named());
  }
  return ERROR_INSTALL_FAILURE;
}

UINT setFolderPrivilegedOnly(MSIHANDLE installHandle) {
  const char* const action = "CA_SetFolderPrivilegedOnly";
  std::wstring folder;
  if (UINT result = readFolderPath(installHandle, action, folder)) return result;
  if (refuseUnsafePath(action, folder)) return ERROR_INSTALL_FAILURE;
  auto failedToQuery = [&](DWORD error) {
    logDebugMessage(action, SOURCE_LOCATION, 'E', "Failed to query \"%ls\". %s", folder.c_str(),
                    Win32FileSystem::failureText("exists", folder, error).c_str());
    return ERROR_INSTALL_FAILURE;
  };
  if (folder.empty()) return failedToQuery(ERROR_INVALID_PARAMETER);
  CPathPins pins;
  CPathPins::Reach reach = pins.pin(folder, kResetFolderAccess);
  if (refuseUnreachedPath(action, folder, pins)) return ERROR_INSTALL_FAILURE;
  if (reach == CPathPins::Reach::NamedFailed) return failedToQuery(pins.error());
  bool present = reach == CPathPins::Reach::Named;
  if (present && pins.named().isLink()) {
    // A link whose target is gone names nothing. The look through it lets a
    // server at its end identify SYSTEM, never act as it.
    CPinnedFolder target;
    DWORD error = target.followBelow(pins.parent(), pins.namedName(), folder, kEntryAccess, kShareAll);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) present = false;
    else if (error) return failedToQuery(error);
  }
  if (present) {
    if (refuseForeignOwner(action, pins.named())) return ERROR_INSTALL_FAILURE;
    if (!SetACLPrivilegedOnly(pins)) {
      logDebugMessage(action, SOURCE_LOCATION, 'E', "Failed to set ACL on \"%ls\"", folder.c_str());
      return ERROR_INSTALL_FAILURE;
    }
  }
  logDebugMessage(action, SOURCE_LOCATION, 'I', "End CA_SetFolderPrivilegedOnly action");
  return ERROR_SUCCESS;
}

UINT checkReparsePointForFolder(MSIHANDLE installHandle) {
  const char* const action = "CA_CheckReparsePointForFolder";
  std::wstring folder;
  if (UINT result = readFolderPath(installHandle, action, folder)) return result;
  // The check changes nothing, so it goes through links above the folder.
  CPathPins pins;
  if (pins.pin(folder, kFolderAccess, true) != CPathPins::Reach::Named || !pins.named().isPlainFolder()) {
    logDebugMessage(action, SOURCE_LOCATION, 'E', "Invalid directory \"%ls\"", folder.c_str());
    return ERROR_INSTALL_FAILURE;
  }
  bool reparsePoint = false;
  auto walkFailed = [&](const char* what) {
    logDebugMessage(action, SOURCE_LOCATION, 'E', "Unable to walk \"%ls\". %s", folder.c_str(), what);
    return ERROR_INSTALL_FAILURE;
  };
  // A folder that is there but cannot be opened cannot be looked into: it
  // fails the walk as one that cannot be listed does.
  std::string unopened;
  try {
    Win32FileSystem::walk(pins.named(), [&](const Win32FileSystem::WalkedEntry& entry) {
      bool gone = entry.error == ERROR_FILE_NOT_FOUND || entry.error == ERROR_PATH_NOT_FOUND;
      bool listedFolder = (entry.listed & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
                          FILE_ATTRIBUTE_DIRECTORY;
      if (entry.attributes == INVALID_FILE_ATTRIBUTES && listedFolder && !gone) {
        unopened = Win32FileSystem::failureText("recursive_directory_iterator", entry.path, entry.error);
        return false;
      }
      if (entry.attributes == INVALID_FILE_ATTRIBUTES) {
        logDebugReturnCode(action, SOURCE_LOCATION, 'E', "GetFileAttributes", static_cast<int>(entry.error),
                           nullptr, "%ls", entry.path.c_str());
        return true;
      }
      reparsePoint = (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      return !reparsePoint;
    });
  } catch (const std::filesystem::filesystem_error& e) {
    return walkFailed(e.what());
  }
  if (!unopened.empty()) return walkFailed(unopened.c_str());
  if (reparsePoint) return ERROR_INSTALL_FAILURE;
  logDebugMessage(action, SOURCE_LOCATION, 'I', "End CA_CheckReparsePointForFolder action");
  return ERROR_SUCCESS;
}

UINT recursiveDeleteFolder(MSIHANDLE installHandle) {
  const char* const action = "CA_RecursiveDeleteFolder";
  std::wstring folder;
  if (UINT result = readFolderPath(installHandle, action, folder)) return result;
  if (refuseUnsafePath(action, folder)) return ERROR_INSTALL_FAILURE;
  CPathPins pins;
  // A missing part of the path means that the folder is missing: nothing is
  // looked up by its path again.
  CPathPins::Reach reach = folder.empty() ? CPathPins::Reach::Absent : pins.pin(folder, kDeleteFolderAccess);
  if (refuseUnreachedPath(action, folder, pins)) return ERROR_INSTALL_FAILURE;
  DWORD named = reach == CPathPins::Reach::Named         ? pins.named().attributes()
                : reach == CPathPins::Reach::NamedFailed ? pins.namedListedAttributes()
                                                           : INVALID_FILE_ATTRIBUTES;
  bool isFolder = named != INVALID_FILE_ATTRIBUTES && (named & FILE_ATTRIBUTE_DIRECTORY);
  if (!isFolder) {
    logDebugMessage(action, SOURCE_LOCATION, 'E', "Directory \"%s\" does not exitst", narrowText(folder).c_str());
    return ERROR_INSTALL_FAILURE;
  }
  logDebugMessage(action, SOURCE_LOCATION, 'I', "Performing recursive delete of \"%s\"", narrowText(folder).c_str());
  std::wstring temporaryFolder;
  if (!GetSystemEnvironmentVariable(L"TMP", temporaryFolder) && !GetSystemEnvironmentVariable(L"TEMP", temporaryFolder))
    logDebugMessage(action, SOURCE_LOCATION, 'E',
                    "Failed to retrieve temporary directory enviroment variable (TMP or TEMP)");
  if (!temporaryFolder.empty()) {
    logDebugMessage(action, SOURCE_LOCATION, 'I', "Using \"%s\" as temporary directory",
                    narrowText(temporaryFolder).c_str());
  } else {
    logDebugMessage(action, SOURCE_LOCATION, 'I',
                    "Unable to determine temporary directory, may not be able to delete in-use files without reboot");
  }
  if (!RecursiveDeleteDirectory(pins, temporaryFolder))
    logDebugMessage(action, SOURCE_LOCATION, 'E', "Recursive delete was unable to remove all files and directories");
  logDebugMessage(action, SOURCE_LOCATION, 'I', "End CA_RecursiveDeleteFolder action");
  return ERROR_SUCCESS;
}

// The system's environment block, destroyed on every path.
class CSystemEnvironmentBlock {
 public:
  CSystemEnvironmentBlock() {
    if (!CreateEnvironmentBlock(&block_, nullptr, FALSE)) {
      block_ = nullptr;
      logDebugReturnCode("GetSystemEnvironmentVariable", SOURCE_LOCATION, 'W', "CreateEnvironmentBlock",
                         static_cast<int>(GetLastError()), nullptr, nullptr);
    }
  }
  CSystemEnvironmentBlock(const CSystemEnvironmentBlock&) = delete;
  CSystemEnvironmentBlock& operator=(const CSystemEnvironmentBlock&) = delete;
  ~CSystemEnvironmentBlock() {
    if (block_ && !DestroyEnvironmentBlock(block_))
      logDebugReturnCode("GetSystemEnvironmentVariable", SOURCE_LOCATION, 'W', "DestroyEnvironmentBlock",
                         static_cast<int>(GetLastError()), nullptr, nullptr);
  }
  const WCHAR* entries() const { return static_cast<const WCHAR*>(block_); }

 private:
  LPVOID block_ = nullptr;
};

// Every row runs whatever the others gave. Each row yields a non-zero code,
// so the result is the last row's: the installer package ignores it.
UINT copyVpnRegistryData(MSIHANDLE) {
  UINT result = ERROR_SUCCESS;
  for (RegistryValueCopyEntry& entry : RegistryCopyEntries) {
    int status = copyRegistryValue(entry);
    if (status != 0) result = static_cast<UINT>(status);
  }
  logDebugMessage("CA_CopyVpnRegistryData", SOURCE_LOCATION, 'I', "End CA_CopyVpnRegistryData action");
  return result;
}

UINT cacheDeviceDetailsForUuid(MSIHANDLE) {
  if (!DeviceIDInfo::CacheDeviceDetails()) {
    logDebugMessage("CA_CacheDeviceDetailsForUUID", SOURCE_LOCATION, 'E', "Failed to cache device details");
    return ERROR_REGISTRY_IO_FAILED;
  }
  logDebugMessage("CA_CacheDeviceDetailsForUUID", SOURCE_LOCATION, 'I', "End CA_CacheDeviceDetailsForUUID action");
  return ERROR_SUCCESS;
}

}  // namespace

bool GetSystemEnvironmentVariable(const wchar_t* name, std::wstring& value) {
  value.clear();
  CSystemEnvironmentBlock block;
  if (!block.entries()) return false;
  size_t nameLength = wcslen(name);
  for (const WCHAR* entry = block.entries(); *entry; entry += wcslen(entry) + 1) {
    const WCHAR* equals = wcschr(entry, L'=');
    if (!equals || equals == entry) continue;
    if (static_cast<size_t>(equals - entry) == nameLength && wmemcmp(entry, name, nameLength) == 0) {
      value.assign(equals + 1);
      return true;
    }
  }
  return false;
}

UINT GetInstallerProperty(MSIHANDLE installHandle, std::wstring& value) {
  value.clear();
  // A null buffer only reports the length with success; an empty non-null
  // one of size 0 makes the installer answer ERROR_MORE_DATA with it.
  WCHAR empty[1] = {L'\0'};
  DWORD length = 0;
  UINT result = MsiGetPropertyW(installHandle, L"CustomActionData", empty, &length);
  if (result == ERROR_MORE_DATA) {
    value.assign(static_cast<size_t>(length) + 1, L'\0');
    DWORD capacity = length + 1;
    result = MsiGetPropertyW(installHandle, L"CustomActionData", &value[0], &capacity);
  }
  if (result != ERROR_SUCCESS) {
    value.clear();
    logDebugReturnCode("GetInstallerProperty", SOURCE_LOCATION, 'E', "MsiGetProperty", static_cast<int>(result),
                       nullptr, nullptr);
    return ERROR_INSTALL_FAILURE;
  }
  size_t end = value.find(L'\0');
  if (end != std::wstring::npos) value.resize(end);
  return ERROR_SUCCESS;
}

UINT SetInstallerProperty(MSIHANDLE installHandle, const wchar_t* value) {
  UINT result = MsiSetPropertyW(installHandle, L"INSTALL_ARM64", value);
  if (result != ERROR_SUCCESS) {
    logDebugReturnCode("SetInstallerProperty", SOURCE_LOCATION, 'E', "MsiSetProperty", static_cast<int>(result),
                       nullptr, nullptr);
    return ERROR_INSTALL_FAILURE;
  }
  return ERROR_SUCCESS;
}

extern "C" UINT __stdcall CA_CheckForActiveVpnSession(MSIHANDLE installHandle) {
  return runAction(installHandle, "CA_CheckForActiveVpnSession", checkForActiveVpnSession);
}

extern "C" UINT __stdcall CA_CheckARM64(MSIHANDLE installHandle) {
  return runAction(installHandle, "CA_CheckARM64", checkArm64);
}

extern "C" UINT __stdcall CA_CreatePrivilegedFolder(MSIHANDLE installHandle) {
  return runAction(installHandle, "CA_CreatePrivilegedFolder", createPrivilegedFolder);
}

extern "C" UINT __stdcall CA_SetFolderPrivilegedOnly(MSIHANDLE installHandle) {
  return runAction(installHandle, "CA_SetFolderPrivilegedOnly", setFolderPrivilegedOnly);
}

extern "C" UINT __stdcall CA_CheckReparsePointForFolder(MSIHANDLE installHandle) {
  return runAction(installHandle, "CA_CheckReparsePointForFolder", checkReparsePointForFolder);
}

extern "C" UINT __stdcall CA_RecursiveDeleteFolder(MSIHANDLE installHandle) {
  return runAction(installHandle, "CA_RecursiveDeleteFolder", recursiveDeleteFolder);
}

extern "C" UINT __stdcall CA_CopyVpnRegistryData(MSIHANDLE installHandle) {
  return runAction(installHandle, "CA_CopyVpnRegistryData", copyVpnRegistryData);
}

extern "C" UINT __stdcall CA_CacheDeviceDetailsForUUID(MSIHANDLE installHandle) {
  return runAction(installHandle, "CA_CacheDeviceDetailsForUUID", cacheDeviceDetailsForUuid);
}

// Building and destroying the globals is the runtime's work around this.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
