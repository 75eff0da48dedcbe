#include <windows.h>

#include "vpn/Common/Utility/Win/FileSystemError.h"

#include "vpn/Common/Utility/Win/NarrowText.h"

#include <system_error>

CFileSystemError::CFileSystemError(const char* operation, const std::wstring& path, DWORD error)
    : std::filesystem::filesystem_error(operation, std::error_code(static_cast<int>(error), std::system_category())),
      // The path goes into the text only: without a path the library's text
      // is "filesystem error: <operation>: <message>", all in the system's
      // code page.
      text_(std::make_shared<const std::string>(narrowSystemText(filesystem_error::what()) + " [" +
                                                narrowText(path) + "]")) {}
