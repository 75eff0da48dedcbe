#include "vpn/Common/Utility/Win/SafePath.h"

#include <vector>

namespace {

std::vector<std::wstring> partsOf(const std::wstring& path, size_t start) {
  std::vector<std::wstring> parts;
  std::wstring part;
  for (size_t i = start; i <= path.size(); ++i) {
    if (i == path.size() || IsPathSeparator(path[i])) {
      parts.push_back(part);
      part.clear();
    } else {
      part += path[i];
    }
  }
  // One trailing separator names the same folder.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  return parts;
}

// The Win32 calls drop trailing dots and blanks from a name ("..." or ". "
// would mean "." or ".."), where the opens below a folder's handle take the
// name as it is, so the installer's folder and the one worked on would
// differ; an empty part would be folded away, and a colon names a stream
// of the entry, never a folder.
bool isPlainName(const std::wstring& part) {
  return !part.empty() && part.back() != L'.' && part.back() != L' ' && part.find(L':') == std::wstring::npos;
}

// A server name of dots, question marks and blanks only ("\\.\", "\\?\",
// "\\??\") names the device namespace, which reaches any device past the
// path rules, or nothing; never a share.
bool namesDevices(const std::wstring& server) { return server.find_first_not_of(L".? ") == std::wstring::npos; }

}  // namespace

bool IsPathSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::wstring LastPathPart(const std::wstring& path) {
  size_t end = path.size();
  while (end > 0 && IsPathSeparator(path[end - 1])) --end;
  size_t start = end;
  while (start > 0 && !IsPathSeparator(path[start - 1])) --start;
  return path.substr(start, end - start);
}

std::wstring PathBelow(const std::wstring& folder, const std::wstring& name) {
  return !folder.empty() && IsPathSeparator(folder.back()) ? folder + name : folder + L"\\" + name;
}

size_t PathRootLength(const std::wstring& path) {
  if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
    size_t separators = 0;
    size_t at = 2;
    for (; at < path.size() && separators < 2; ++at)
      if (IsPathSeparator(path[at])) ++separators;
    return at;
  }
  if (path.size() >= 2 && path[1] == L':') return path.size() > 2 && IsPathSeparator(path[2]) ? 3 : 2;
  return 0;
}

bool IsSafeAbsolutePath(const std::wstring& path) {
  std::vector<std::wstring> parts;
  if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
    parts = partsOf(path, 2);
    // Server and share come first, then at least one folder; the share and
    // the folders are names of the path.
    if (parts.size() < 3 || namesDevices(parts[0])) return false;
    parts.erase(parts.begin());
  } else if (path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
             path[1] == L':' && IsPathSeparator(path[2])) {
    parts = partsOf(path, 3);
  } else {
    return false;
  }
  for (const auto& part : parts)
    if (!isPlainName(part)) return false;
  return true;
}
