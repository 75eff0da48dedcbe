#include <windows.h>

#include "vpn/Common/Utility/Win/FileSystemError.h"

#include "logging/ReturnCodeDescription.h"
#include "vpn/Common/Utility/Win/NarrowText.h"

#include <cstring>
#include <system_error>

namespace {

// The system's message as the C++ library words it: without its closing
// period and line break, and its own words for a code without one.
std::string messageOf(DWORD error) {
  const char* text = systemMessageText(error);
  if (!text) return "Unknown error code";
  std::string message(text);
  while (!message.empty() && std::strchr(" .\r\n", message.back())) message.pop_back();
  return message;
}

}  // namespace

CFileSystemError::CFileSystemError(const char* operation, const std::wstring& path, DWORD error)
    : std::filesystem::filesystem_error(operation, std::error_code(static_cast<int>(error), std::system_category())),
      text_(std::make_shared<const std::string>(std::string("filesystem error: ") + operation + ": " +
                                                messageOf(error) + " [" + narrowText(path) + "]")) {}
