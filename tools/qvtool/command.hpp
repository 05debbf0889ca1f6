#pragma once
// A qvtool subcommand registers itself with a static QvCommand object:
//   static qv::tool::Command cmd{"scan", "scan DIR [--ignore REL]...", run_scan};
// run receives the arguments after the subcommand name and returns the exit
// status (0 success, 1 failure, 2 usage). `qvtool NAME --help` prints the
// usage line to standard output and exits with 0 without calling run.

#include <string>
#include <string_view>
#include <vector>

namespace qv::tool {

using Args = std::vector<std::string>;
using RunFn = int (*)(const Args& args);

struct Command {
  Command(std::string_view name, std::string_view usage, RunFn run);
  std::string_view name;
  std::string_view usage;
  RunFn run;
};

// Prints "usage: qvtool <usage>" to standard error and returns 2.
int usage_error(const Command& command);
// Prints "qvtool <name>: <problem>" and then the usage line to standard
// error; returns 2.
int usage_error(const Command& command, std::string_view problem);
// The problem text for an argument a command does not take: "unknown
// option: --x" or "unexpected argument: x".
std::string unexpected_argument(std::string_view arg);
// "unknown <what>: <given> (valid: <valid>)"
std::string unknown_choice(std::string_view what, std::string_view given, std::string_view valid);

}  // namespace qv::tool
