// qvtool archive FILE [--password P]: scans the members of the archive FILE
// into a snapshot whose root is the archive (".") and prints its listing
// (see listing.hpp). Members that could not be taken (refused paths) are
// written to standard error as "path: error", one per line; task-log lines
// go there too. When the archive as a whole cannot be read, its error is
// printed and the exit status is 1.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "command.hpp"
#include "fssnap/archive_scan.hpp"
#include "listing.hpp"

namespace qv::tool {
namespace {

int run_archive_command(const Args& args);
const Command command{"archive", "archive FILE [--password P]", run_archive_command};

int run_archive_command(const Args& args) {
  std::string file;
  std::optional<std::string> password;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--password") {
      if (i + 1 >= args.size()) return usage_error(command, "--password takes a password");
      password = args[++i];
    } else if (file.empty() && !args[i].starts_with("--")) {
      file = args[i];
    } else {
      return usage_error(command, unexpected_argument(args[i]));
    }
  }
  if (file.empty()) return usage_error(command, "missing FILE");

  ArchiveSecrets secrets;
  if (password) secrets.set_password(file, *password);
  SnapshotHandle handle = SnapshotHandle::make(file);
  auto started = std::chrono::steady_clock::now();
  Status scanned = run_archive_scan(file, handle, nullptr, secrets, kRootId, true);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  if (!scanned) {
    std::fprintf(stderr, "qvtool archive: %s\n", scanned.error().display().c_str());
    return 1;
  }
  auto guard = handle.read();
  if (!guard) {
    std::fprintf(stderr, "qvtool archive: %s\n", guard.error().display().c_str());
    return 1;
  }
  const Snapshot& s = **guard;
  for (NodeId id = 1; id < s.node_count(); ++id) {
    const std::string* error = s.error_text(id);
    if (error && !is_removed(s.flags(id)))
      std::fprintf(stderr, "%s: %s\n", s.relative_path(id).c_str(), error->c_str());
  }
  print_listing(stdout, s);
  print_total(stdout, s, static_cast<uint64_t>(ms.count()));
  return 0;
}

}  // namespace
}  // namespace qv::tool
