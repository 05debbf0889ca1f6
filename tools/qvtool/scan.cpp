// qvtool scan [--summary] DIR [--ignore REL]...: scans DIR into a snapshot
// and prints its listing (see listing.hpp), or with --summary only the total
// line. Task-log lines of the scan go to standard error, and after the
// listing one problem line per node with an error or notice. A relative
// DIR is scanned under its absolute form (see absolute_root).
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "command.hpp"
#include "fssnap/ignored_paths.hpp"
#include "fssnap/scanner.hpp"
#include "listing.hpp"
#include "locations.hpp"

namespace qv::tool {
namespace {

int run_scan_command(const Args& args);
const Command command{"scan", "scan [--summary] DIR [--ignore REL]...", run_scan_command};

int run_scan_command(const Args& args) {
  bool summary = false;
  std::string dir;
  std::vector<std::string> ignored;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--summary") {
      summary = true;
    } else if (args[i] == "--ignore") {
      if (i + 1 >= args.size()) return usage_error(command, "--ignore takes a relative path");
      ignored.push_back(args[++i]);
    } else if (dir.empty() && !args[i].starts_with("--")) {
      dir = args[i];
    } else {
      return usage_error(command, unexpected_argument(args[i]));
    }
  }
  if (dir.empty()) return usage_error(command, "missing DIR");
  dir = absolute_root(dir);

  SnapshotHandle handle = SnapshotHandle::make(dir);
  auto started = std::chrono::steady_clock::now();
  Status scanned = scan_path(dir, handle, nullptr,
                             ignored.empty() ? nullptr : std::make_shared<const IgnoredPaths>(ignored));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  if (!scanned) {
    std::fprintf(stderr, "qvtool scan: %s\n", scanned.error().display().c_str());
    return 1;
  }
  auto guard = handle.read();
  if (!guard) {
    std::fprintf(stderr, "qvtool scan: %s\n", guard.error().display().c_str());
    return 1;
  }
  if (!summary) print_listing(stdout, **guard);
  print_total(stdout, **guard, static_cast<uint64_t>(ms.count()));
  std::fflush(stdout);
  print_problems(stderr, **guard);
  keep_until_exit(std::move(handle));
  return 0;
}

}  // namespace
}  // namespace qv::tool
