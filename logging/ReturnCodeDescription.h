// The description of a logged status code when its caller gives none.
#pragma once

#include <windows.h>

// `extra` is the caller's formatted text (empty without a format). Returns
// the description; may move the extra text into it (code 0 with a format,
// `extra` then becomes empty) and changes `shownCode` to the low 16 bits of
// a wininet or winhttp code. The text lives until this thread's next call.
const char* describeReturnCode(int code, bool hasFormat, const char*& extra, int& shownCode);

// The system's message text of a Win32 code in the thread's ANSI code page,
// as returned (line break included); nullptr when the system has none or it
// cannot be converted. The text lives until this thread's next call.
const char* systemMessageText(DWORD code);
