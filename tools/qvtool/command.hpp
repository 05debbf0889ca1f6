#pragma once
// A qvtool subcommand registers itself with a static QvCommand object:
//   static qv::tool::Command cmd{"scan", "scan DIR [--ignore REL]...", run_scan};
// run receives the arguments after the subcommand name and returns the exit
// status (0 success, 1 failure, 2 usage).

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

}  // namespace qv::tool
