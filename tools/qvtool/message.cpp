// qvtool message [--language SETTING] ID [NAME=TEXT|NAME=#NUMBER]...: prints
// message ID formatted with the given arguments (a value written #NUMBER is
// passed as a number), isolation marks included, and a line break. The
// language is en-US unless --language gives a setting ("system", a tag).
#include <charconv>
#include <cstdio>
#include <string>

#include "command.hpp"
#include "l10n/messages.hpp"
#include "l10n/ui_language.hpp"

namespace qv::tool {
namespace {

int run_message(const Args& args);
const Command command{"message", "message [--language SETTING] ID [NAME=TEXT|NAME=#NUMBER]...", run_message};

int run_message(const Args& args) {
  size_t i = 0;
  if (i < args.size() && args[i] == "--language") {
    if (i + 1 >= args.size()) return usage_error(command);
    l10n::set_ui_language(args[i + 1]);
    i += 2;
  }
  if (i >= args.size() || args[i].starts_with("--")) return usage_error(command);
  std::string id = args[i++];
  l10n::MessageArgs message_args;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) return usage_error(command);
    std::string name = arg.substr(0, eq), value = arg.substr(eq + 1);
    if (value.starts_with("#")) {
      double number = 0;
      auto [end, ec] = std::from_chars(value.data() + 1, value.data() + value.size(), number);
      if (ec != std::errc() || end != value.data() + value.size() || value.size() == 1) return usage_error(command);
      message_args.push_back({name, number});
    } else {
      message_args.push_back({name, value});
    }
  }
  std::string text = l10n::tr(id, message_args);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace
}  // namespace qv::tool
