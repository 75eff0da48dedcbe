#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace testctl {

// The Linux folder that stands for the machine's disks; drive C: is its
// subfolder "C". Created on first use, emptied by reset().
std::string sandboxFolder();

// The Linux path of a Windows path on drive C: ("C:\a\b" -> <sandbox>/C/a/b),
// names in UTF-8.
std::string sandboxPath(const std::wstring& windowsPath);

// Creates or replaces a file with these bytes, and any missing parent folders.
void writeFile(const std::wstring& windowsPath, const std::string& bytes);
void makeDirectory(const std::wstring& windowsPath);

// File handles opened by CreateFileW and not yet closed.
size_t openFileHandles();

// From now on a ReadFile that starts at or past byte `offset` of a file fails
// with `error`; a read that starts before it stops at the offset.
void failReadsAt(uint64_t offset, DWORD error);

// From now on GetFileSizeEx reports `size` for every file.
void reportFileSize(int64_t size);

}  // namespace testctl
