// qvtool integrity dump STORE: lists every regular file of the integrity
// store STORE and its folders, by relative path bytes, one line each:
//   <path>\t<kind>\tok\t<JSON>   or   <path>\t<kind>\terror\t<error with causes>
// Reads only: nothing is written, locked or cut. Exit 0 when every line is
// ok, 1 otherwise or when STORE cannot be listed, 2 on usage.
#include <cstdio>
#include <string>

#include "command.hpp"
#include "fssnap/content/integrity/integrity_dump.hpp"

namespace qv::tool {
namespace {

int run_integrity_command(const Args& args);
const Command command{"integrity", "integrity dump STORE", run_integrity_command};

int run_dump(const std::string& store) {
  auto lines = dump_integrity_store(store);
  if (!lines) {
    std::fprintf(stderr, "qvtool integrity dump: %s\n", lines.error().display().c_str());
    return 1;
  }
  bool all_ok = true;
  for (const IntegrityDumpLine& line : *lines) {
    const std::string text = line.line();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    all_ok = all_ok && line.ok;
  }
  return all_ok ? 0 : 1;
}

int run_integrity_command(const Args& args) {
  if (args.size() == 2 && args[0] == "dump" && !args[1].starts_with("--")) return run_dump(args[1]);
  return usage_error(command);
}

}  // namespace
}  // namespace qv::tool
