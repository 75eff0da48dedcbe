#pragma once

#include "ManifestResult.h"

#include <boost/property_tree/ptree.hpp>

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
