// qvtool rules FILE | --builtin: reads a classification rule document and
// prints "classes=<n> rules=<m>", or the reader's error with its position.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "command.hpp"
#include "fsclassify/builtin_rules.hpp"
#include "fsclassify/rule_document.hpp"

namespace qv::tool {
namespace {

int run_rules(const Args& args);
const Command command{"rules", "rules FILE | --builtin", run_rules};

int run_rules(const Args& args) {
  if (args.size() != 1) return usage_error(command);
  std::string text;
  if (args[0] == "--builtin") {
    text = std::string(DEFAULT_RULES_YAML);
  } else {
    std::FILE* in = std::fopen(args[0].c_str(), "rb");
    bool ok = in != nullptr;
    int error = ok ? 0 : errno;
    char chunk[65536];
    while (ok) {
      size_t n = std::fread(chunk, 1, sizeof chunk, in);
      text.append(chunk, n);
      if (n < sizeof chunk) {
        ok = !std::ferror(in);
        if (!ok) error = errno;
        break;
      }
    }
    if (in) std::fclose(in);
    if (!ok) {
      std::fprintf(stderr, "qvtool rules: cannot read %s: %s\n", args[0].c_str(), std::strerror(error));
      return 1;
    }
  }
  auto document = read_rule_document(text);
  if (!document) {
    std::printf("%s\n", document.error().display().c_str());
    return 1;
  }
  std::printf("classes=%zu rules=%zu\n", document->classes.size(), document->rules.size());
  return 0;
}

}  // namespace
}  // namespace qv::tool
