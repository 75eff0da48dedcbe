#pragma once

#include <string>

// The wide text in the thread's ANSI code page, for "%s". A text that cannot be
// converted gives "(null)", as the formatter shows a null text, never a null pointer.
std::string narrowText(const std::wstring& wide);

// The same conversion for text that leaves the process: 0, or the
// converter's error with `narrow` empty.
int convertToNarrowText(const std::wstring& wide, std::string& narrow);
