#include <windows.h>

#include "ManifestFile.h"

#include "FileHandle.h"

#include <algorithm>
#include <exception>
#include <new>

namespace {

// Opened by its UTF-16 name: an ANSI form of the path can name another file
// (best-fit mapping) or none at all.
bool readWholeFile(const std::wstring& path, std::string& text) {
  FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) return false;
  // Refused before allocating: such a request would abort under a sanitizer
  // instead of throwing, and a 32-bit size_t would cut it.
  if (static_cast<unsigned long long>(size.QuadPart) > text.max_size()) throw std::bad_alloc();
  text.resize(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < text.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 30));
    DWORD read = 0;
    if (!ReadFile(file.get(), &text[done], chunk, &read, nullptr)) return false;
    if (read == 0) break;  // the file shrank since its size was taken
    done += read;
  }
  text.resize(done);
  // Text mode ends the text at the first Ctrl-Z.
  size_t end = text.find('\x1A');
  if (end != std::string::npos) text.resize(end);
  return true;
}

}  // namespace

std::optional<std::string> loadManifestText(const std::wstring& path, ManifestResult& code, std::string& errorText) {
  try {
    std::string text;
    if (!readWholeFile(path, text)) {
      code = ManifestCode::fileNotOpened;
      return std::nullopt;
    }
    return text;
  } catch (const std::exception& e) {
    code = ManifestCode::jsonError;
    errorText = e.what();
    return std::nullopt;
  }
}
