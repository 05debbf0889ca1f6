#pragma once
// The executable's command line and portable mode.

#include <optional>
#include <string>
#include <variant>

namespace qv {

struct Args {
  std::optional<std::string> snapshot;      // --snapshot: a snapshot file to load at start
  bool portable = false;                    // --portable
  std::optional<std::string> portable_dir;  // --portable-dir
  std::optional<std::string> scan_mft;      // --scan-mft (another platform's request)
};

// The parsed arguments, or the exit status after the parser printed its
// help (0) or its error with the usage line (2).
std::variant<Args, int> parse_command_line(int argc, const char* const* argv);

// The folder of the running executable, if it can be told.
std::optional<std::string> executable_folder();

// The portable root, first match wins: --portable-dir as written;
// --portable: the executable's folder (none when unknown); a folder
// "snapshots" next to the executable (links followed, files do not count):
// the executable's folder; else none.
std::optional<std::string> resolve_portable_root(const Args& args, const std::optional<std::string>& exe_folder);

}  // namespace qv
