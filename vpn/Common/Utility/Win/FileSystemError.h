// The failure of a folder walk: a std::filesystem::filesystem_error with the
// Win32 code in system_category, as the standard calls throw, whose text
// has the C++ library's wording, "filesystem error: <operation>: <message>
// [<path>]", with the path and the system's message in the code page of the
// log lines (NarrowText.h), which show it through "%s". The library's own
// text holds the path in UTF-8 (and cannot be made on a host whose C locale
// has no such characters) and the message in the system's code page: in a
// line of another code page that is garbage, and in a double-byte one its
// last bytes can take the bracket after them.
#pragma once

#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>

class CFileSystemError : public std::filesystem::filesystem_error {
 public:
  CFileSystemError(const char* operation, const std::wstring& path, DWORD error);

  const char* what() const noexcept override { return text_->c_str(); }

 private:
  // Shared, so that copying the exception never throws.
  std::shared_ptr<const std::string> text_;
};
