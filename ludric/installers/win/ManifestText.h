#pragma once

#include "ManifestResult.h"

#include <boost/property_tree/ptree.hpp>

#include <exception>
#include <string>

// Deepest nesting of arrays and objects a manifest text may have. A valid
// manifest needs 9; the JSON parser recurses once per level with no limit of
// its own.
constexpr int kMaxManifestNesting = 256;

// Parses the JSON text into `root` and finds the manifest object, the one
// element of the top-level "component": 0 and `object` set, or 2 or 3.
// Throws the JSON parser's exceptions, and json_parser_error "too deeply
// nested" for a text nested past kMaxManifestNesting.
ManifestResult findManifestObject(const std::string& text, boost::property_tree::ptree& root,
                                  const boost::property_tree::ptree*& object);

// Reads one manifest of type Manifest from its text: the envelope, then
// `parseKeys(object, manifest)` on the manifest object. A JSON reader
// exception becomes jsonError with its text in `errorText`.
template <typename Manifest, typename KeysParser>
Manifest parseManifestText(const std::string& text, ManifestResult& code, std::string& errorText,
                           KeysParser parseKeys) {
  Manifest manifest;
  code = ManifestCode::ok;
  errorText.clear();
  try {
    boost::property_tree::ptree root;
    const boost::property_tree::ptree* object = nullptr;
    code = findManifestObject(text, root, object);
    if (code == ManifestCode::ok) code = parseKeys(*object, manifest);
  } catch (const std::exception& e) {
    code = ManifestCode::jsonError;
    errorText = e.what();
  }
  return manifest;
}
