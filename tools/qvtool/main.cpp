// qvtool: drives the system without the window, for tests, benchmarks and review.
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "command.hpp"
#include "fsclassify/classification_rules.hpp"
#include "fsutils/log.hpp"
#include "l10n/ui_language.hpp"

namespace qv::tool {
namespace {
std::vector<const Command*>& commands() {
  static std::vector<const Command*> list;
  return list;
}
}  // namespace

Command::Command(std::string_view n, std::string_view u, RunFn r) : name(n), usage(u), run(r) {
  commands().push_back(this);
}

int usage_error(const Command& command) {
  std::fprintf(stderr, "usage: qvtool %.*s\n", static_cast<int>(command.usage.size()), command.usage.data());
  return 2;
}

}  // namespace qv::tool

int main(int argc, char** argv) {
  using namespace qv::tool;
  std::setlocale(LC_CTYPE, "C.UTF-8");
  qv::log::init_from_env();
  // As the application does at start: snapshots without rules of their own
  // (scanned or loaded) use the built-in ones.
  qv::install_builtin_classification_rules();
  // Output never depends on the machine's locale; `message --language` may change it.
  qv::l10n::set_ui_language("en-US");
  auto& list = commands();
  std::sort(list.begin(), list.end(), [](const Command* a, const Command* b) { return a->name < b->name; });
  std::string name = argc >= 2 ? argv[1] : "";
  if (name.empty() || name == "--help" || name == "-h") {
    std::FILE* out = name.empty() ? stderr : stdout;
    std::fputs("usage: qvtool COMMAND ...\ncommands:\n", out);
    for (const Command* c : list) std::fprintf(out, "  %.*s\n", static_cast<int>(c->usage.size()), c->usage.data());
    return name.empty() ? 2 : 0;
  }
  for (const Command* c : list)
    if (c->name == name) return c->run(Args(argv + 2, argv + argc));
  std::fprintf(stderr, "qvtool: unknown command %s\n", name.c_str());
  return 2;
}
