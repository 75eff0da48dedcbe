// Wide text for a "%s" of a log line.
#pragma once

#include <string>

// The text in the thread's ANSI code page, sized by a length query. A text
// that cannot be converted gives "(null)", never a null pointer.
std::string narrowText(const std::wstring& wide);
