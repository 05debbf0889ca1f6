// qvtool: drives the system without the window, for tests, benchmarks and review.
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command.hpp"
#include "fsclassify/classification_rules.hpp"
#include "fsutils/log.hpp"
#include "fsutils/malloc_tuning.hpp"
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

int usage_error(const Command& command, std::string_view problem) {
  std::fprintf(stderr, "qvtool %.*s: %.*s\n", static_cast<int>(command.name.size()), command.name.data(),
               static_cast<int>(problem.size()), problem.data());
  return usage_error(command);
}

std::string unexpected_argument(std::string_view arg) {
  return std::string(arg.starts_with("-") ? "unknown option: " : "unexpected argument: ") + std::string(arg);
}

std::string unknown_choice(std::string_view what, std::string_view given, std::string_view valid) {
  return "unknown " + std::string(what) + ": " + std::string(given) + " (valid: " + std::string(valid) + ")";
}

std::vector<std::shared_ptr<void>>& kept_until_exit() {
  static std::vector<std::shared_ptr<void>> kept;
  return kept;
}

namespace {

// Ends the process once the command's output is written, without running
// destructors: what the command kept (see keep_until_exit) and the static
// state go with the process. Every command has closed its files by the
// time it returns; standard output and error are flushed here. Sanitizer
// builds tear down as usual, so that their checks at exit see everything.
[[noreturn]] void finish(int status) {
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  std::exit(status);
#else
  std::_Exit(status);
#endif
}

}  // namespace

}  // namespace qv::tool

int main(int argc, char** argv) {
  using namespace qv::tool;
  qv::tune_malloc();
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
  for (const Command* c : list) {
    if (c->name != name) continue;
    Args args(argv + 2, argv + argc);
    if (std::find(args.begin(), args.end(), "--help") != args.end() || (args.size() == 1 && args[0] == "-h")) {
      std::printf("usage: qvtool %.*s\n", static_cast<int>(c->usage.size()), c->usage.data());
      return 0;
    }
    finish(c->run(args));
  }
  std::fprintf(stderr, "qvtool: unknown command %s (qvtool --help lists them)\n", name.c_str());
  return 2;
}
