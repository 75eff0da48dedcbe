// The description of a logged status code when its caller gives none.
#pragma once

// `extra` is the caller's formatted text (empty without a format). Returns
// the description; may move the extra text into it (code 0 with a format,
// `extra` then becomes empty) and changes `shownCode` to the low 16 bits of
// a wininet or winhttp code. The text lives until this thread's next call.
const char* describeReturnCode(int code, bool hasFormat, const char*& extra, int& shownCode);
