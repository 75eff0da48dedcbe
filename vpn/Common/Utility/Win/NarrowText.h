#pragma once

#include <string>

// The wide text in the thread's ANSI code page, for "%s". A text that cannot be
// converted gives "(null)", as the formatter shows a null text, never a null pointer.
std::string narrowText(const std::wstring& wide);
