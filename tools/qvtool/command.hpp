#pragma once
// A qvtool subcommand registers itself with a static QvCommand object:
//   static qv::tool::Command cmd{"scan", "scan DIR [--ignore REL]...", run_scan};
// run receives the arguments after the subcommand name and returns the exit
// status (0 success, 1 failure, 2 usage). `qvtool NAME --help` prints the
// usage line to standard output and exits with 0 without calling run.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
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

// What a command hands over to be freed only by the end of the process.
std::vector<std::shared_ptr<void>>& kept_until_exit();

// Keeps `value` (a snapshot, a result) until the process ends. qvtool ends
// without tearing itself down once its output is written: freeing a large
// snapshot piece by piece (many unmaps, each one stopping every processor
// the process ran on) only hands back memory that the exit hands back at
// once.
template <typename T>
void keep_until_exit(T&& value) {
  kept_until_exit().push_back(std::make_shared<std::decay_t<T>>(std::forward<T>(value)));
}

}  // namespace qv::tool
