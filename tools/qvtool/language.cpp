// qvtool language [SETTING]: prints the interface language SETTING resolves
// to ("system" when omitted, which follows LANGUAGE, LC_ALL, LC_MESSAGES and
// LANG), as its tag: LANG=de_AT.UTF-8 qvtool language prints de-DE.
#include <cstdio>
#include <string>

#include "command.hpp"
#include "l10n/ui_language.hpp"

namespace qv::tool {
namespace {

int run_language(const Args& args);
const Command command{"language", "language [SETTING]", run_language};

int run_language(const Args& args) {
  if (args.size() > 1 || (!args.empty() && args[0].starts_with("--"))) return usage_error(command);
  std::string tag = l10n::resolve_ui_language(args.empty() ? "system" : args[0]).to_string();
  std::printf("%s\n", tag.c_str());
  return 0;
}

}  // namespace
}  // namespace qv::tool
