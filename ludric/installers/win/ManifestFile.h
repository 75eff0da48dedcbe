#pragma once

#include "ManifestResult.h"

#include <optional>
#include <string>

// The text of a manifest file, as the C runtime's text mode would give it (up
// to the first Ctrl-Z). Nothing when the file cannot be opened or read (code 1)
// or an exception is raised while reading it (code 31, `errorText` its
// message); no exception leaves it.
std::optional<std::string> loadManifestText(const std::wstring& path, ManifestResult& code, std::string& errorText);
