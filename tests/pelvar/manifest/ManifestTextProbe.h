// The readers' text step, for the tests and the fuzz target.
#pragma once

#include "ComponentManifestParser.h"
#include "DependencyManifestParser.h"

#include <string>

struct ManifestTextProbe {
  static ComponentManifest component(const std::string& text, ManifestResult& code, std::string& errorText) {
    return CComponentManifestParser::parseText(text, code, errorText);
  }
  static DependencyManifest dependency(const std::string& text, ManifestResult& code, std::string& errorText) {
    return CDependencyManifestParser::parseText(text, code, errorText);
  }
};
