// qvtool rules FILE | --builtin: compiles a classification rule document and
// prints "classes=<n> rules=<m> probes=<p> fingerprint=<hex>", or the
// compile error exactly as the compiler reports it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "command.hpp"
#include "fsclassify/builtin_rules.hpp"
#include "fsclassify/classification_rules.hpp"
#include "fsclassify/yaml_reader.hpp"

namespace qv::tool {
namespace {

int run_rules(const Args& args);
const Command command{"rules", "rules FILE | --builtin", run_rules};

int run_rules(const Args& args) {
  if (args.empty()) return usage_error(command, "missing FILE or --builtin");
  if (args.size() > 1) return usage_error(command, unexpected_argument(args[1]));
  if (args[0].starts_with("--") && args[0] != "--builtin") return usage_error(command, unexpected_argument(args[0]));
  std::string text;
  if (args[0] == "--builtin") {
    text = std::string(DEFAULT_RULES_YAML);
  } else {
    std::FILE* in = std::fopen(args[0].c_str(), "rb");
    bool ok = in != nullptr;
    int error = ok ? 0 : errno;
    // One byte past the documents' size limit is enough for the compiler
    // to refuse it: an endless or huge input is never read whole.
    const uint64_t most = YamlLimits{}.max_text_bytes + 1;
    text.reserve(most);  // address space only: pages are touched as text arrives
    char chunk[65536];
    while (ok) {
      size_t n = std::fread(chunk, 1, std::min<uint64_t>(sizeof chunk, most - text.size()), in);
      text.append(chunk, n);
      if (text.size() == most) break;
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
  auto rules = ClassificationRules::compile(text);
  if (!rules) {
    std::printf("%s\n", rules.error().display().c_str());
    return 1;
  }
  std::printf("classes=%zu rules=%zu probes=%zu fingerprint=%s\n", rules->class_ids().size(), rules->rules().size(),
              rules->probe_keys()->size(), rules->fingerprint().c_str());
  return 0;
}

}  // namespace
}  // namespace qv::tool
