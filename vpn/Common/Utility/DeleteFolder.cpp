#include <windows.h>

#include "vpn/Common/Utility/DeleteFolder.h"

#include "logging/DebugLog.h"
#include "vpn/Common/Utility/DeleteFile.h"
#include "vpn/Common/Utility/Win/NarrowText.h"
#include "vpn/Common/Utility/Win/PinnedFolder.h"
#include "vpn/Common/Utility/Win/ScopedWin32.h"

#include <cwchar>

namespace {

const char* const kFunction = "RecursiveDeleteDirectory";

// Entering a link would delete the files of the tree it points to; removing
// it takes only the link, whichever call fits its kind.
bool removeLink(const std::wstring& path, DWORD attributes) {
  bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str())) {
    logDebugMessage(kFunction, SOURCE_LOCATION, 'I', "Removed reparse point \"%s\" without entering it",
                    narrowText(path).c_str());
    return true;
  }
  logDebugReturnCode(kFunction, SOURCE_LOCATION, 'W', folder ? "RemoveDirectory" : "DeleteFile",
                     static_cast<int>(GetLastError()), nullptr, "Unable to remove reparse point \"%s\"",
                     narrowText(path).c_str());
  return false;
}

// The read-only bit is cleared through a handle to the entry itself, so a
// file swapped for a link meanwhile leaves the link's target alone; a file
// without the bit is deleted at once.
void clearReadOnly(const std::wstring& path) {
  CHandle file(OpenEntryItself(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES));
  if (file.get() == INVALID_HANDLE_VALUE) return;
  DWORD attributes = AttributesOfHandle(file.get());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
    return;
  FILE_BASIC_INFO basic = {};
  basic.FileAttributes = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic);
}

void deleteFile(const std::wstring& path, DWORD attributes, const std::wstring& temporaryFolder) {
  if (attributes & FILE_ATTRIBUTE_READONLY) clearReadOnly(path);
  if (DeleteFileW(path.c_str())) return;
  if (!FileRenameDeleteOnReboot(path, !temporaryFolder.empty(), temporaryFolder))
    logDebugMessage(kFunction, SOURCE_LOCATION, 'W', "Failed to mark file \"%s\" for delete after reboot",
                    narrowText(path).c_str());
}

// Empties and removes a folder that was listed as one. It is held open while
// its entries go, so that it cannot be swapped for a link meanwhile; what
// its handle shows decides, not the listing: a folder that became a link is
// removed as one.
bool deleteFolder(const std::wstring& path, const std::wstring& temporaryFolder) {
  {
    CPinnedFolder folder;
    if (!folder.open(path)) {
      logDebugReturnCode(kFunction, SOURCE_LOCATION, 'I', "CreateFile", static_cast<int>(GetLastError()), nullptr,
                         nullptr);
      return false;
    }
    if (folder.isLink()) {
      folder.close();
      return removeLink(path, folder.attributes());
    }
    if (!(folder.attributes() & FILE_ATTRIBUTE_DIRECTORY)) {
      folder.close();
      deleteFile(path, folder.attributes(), temporaryFolder);
      return false;
    }
    std::wstring prefix = path.back() == L'\\' ? path : path + L'\\';
    WIN32_FIND_DATAW data;
    CFindHandle search(FindFirstFileW((prefix + L"*.*").c_str(), &data));
    if (!search) {
      logDebugReturnCode(kFunction, SOURCE_LOCATION, 'I', "FindFirstFile", static_cast<int>(GetLastError()), nullptr,
                         nullptr);
      return false;
    }
    for (;;) {
      if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0) {
        std::wstring entry = prefix + data.cFileName;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
          removeLink(entry, data.dwFileAttributes);
        } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          // A subfolder that stays makes this folder's removal fail below.
          deleteFolder(entry, temporaryFolder);
        } else {
          deleteFile(entry, data.dwFileAttributes, temporaryFolder);
        }
      }
      if (!FindNextFileW(search.get(), &data)) {
        DWORD error = GetLastError();
        if (error != ERROR_NO_MORE_FILES)
          logDebugReturnCode(kFunction, SOURCE_LOCATION, 'E', "FindNextFile", static_cast<int>(error), nullptr,
                             nullptr);
        break;
      }
    }
  }
  // Let go of the folder first: its own handle, which shares no deletion,
  // would refuse the removal. A link put in its place now is only removed.
  if (RemoveDirectoryW(path.c_str())) return true;
  MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  return false;
}

}  // namespace

bool RecursiveDeleteDirectory(const std::wstring& folder, const std::wstring& temporaryFolder) {
  std::wstring path = folder.substr(0, folder.find(L'\0'));
  if (path.empty()) return false;
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return removeLink(path, attributes);
  return deleteFolder(path, temporaryFolder);
}
