#include "ManifestText.h"

#include <boost/property_tree/json_parser.hpp>

#include <sstream>

namespace {

// One pass over the text, string contents skipped, before the recursive parser
// sees it. Malformed text is left to the parser to report.
void checkNesting(const std::string& text) {
  int depth = 0;
  unsigned long line = 1;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') ++line;
    if (inString) {
      if (c == '\\') {
        ++i;
        if (i < text.size() && text[i] == '\n') ++line;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxManifestNesting)
        throw boost::property_tree::json_parser_error("too deeply nested", std::string(), line);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
}

}  // namespace

ManifestResult findManifestObject(const std::string& text, boost::property_tree::ptree& root,
                                  const boost::property_tree::ptree*& object) {
  checkNesting(text);
  std::istringstream stream(text);
  boost::property_tree::read_json(stream, root);
  auto component = root.get_child_optional("component");
  if (!component) return ManifestCode::componentKeyMissing;
  if (component->size() != 1) return ManifestCode::componentNotOneElement;
  object = &component->begin()->second;
  return ManifestCode::ok;
}
