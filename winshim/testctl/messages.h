#pragma once

#include <windows.h>

#include <string>

namespace testctl {

// Where FormatMessageW finds a text: the system table, the process image
// (FROM_HMODULE with a null module) or a DLL loaded as a data file.
enum class MessageSource { System, ProcessImage, Wininet, Winhttp };

// After a reset the system has its text for 5 and wininet and winhttp theirs
// for 12002 (timeout); tests seed the rest.
void seedMessage(MessageSource source, DWORD id, const std::wstring& text);

// Buffers FormatMessageW allocated and LocalFree has not yet freed.
unsigned liveMessageBuffers();

}  // namespace testctl
