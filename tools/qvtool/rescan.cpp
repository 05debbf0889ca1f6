// qvtool rescan DIR REL [--ignore REL]...: scans DIR, rescans its folder
// REL ("." for DIR itself) and prints the listing (see listing.hpp); the
// total line gives the rescan's time. Problem lines follow on standard
// error, as with qvtool scan.
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command.hpp"
#include "fssnap/ignored_paths.hpp"
#include "fssnap/scanner.hpp"
#include "listing.hpp"

namespace qv::tool {
namespace {

// Declared ahead of its body because command stores its address, while the body passes command to
// usage_error.
int run_rescan_command(const Args& args);
const Command command{"rescan", "rescan DIR REL [--ignore REL]...", run_rescan_command};

int failed(const Error& error) {
  std::fprintf(stderr, "qvtool rescan: %s\n", error.display().c_str());
  return 1;
}

int run_rescan_command(const Args& args) {
  std::vector<std::string> positional, ignored;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--ignore") {
      if (i + 1 >= args.size()) return usage_error(command, "--ignore takes a relative path");
      ignored.push_back(args[++i]);
    } else if (!args[i].starts_with("--") && positional.size() < 2) {
      // At most two positional arguments get in here: a third, or an unknown option, falls to the
      // else branch and is reported by name.
      positional.push_back(args[i]);
    } else {
      return usage_error(command, unexpected_argument(args[i]));
    }
  }
  if (positional.size() != 2) return usage_error(command, "missing DIR or REL");
  const std::string& dir = positional[0];
  const std::string& rel = positional[1];
  // Null when no --ignore was given; the scan and the rescan share this one list, so both work
  // with the same exclusions.
  auto ignore = ignored.empty() ? nullptr : std::make_shared<const IgnoredPaths>(ignored);

  SnapshotHandle handle = SnapshotHandle::make(dir);
  if (Status scanned = scan_path(dir, handle, nullptr, ignore); !scanned) return failed(scanned.error());
  std::optional<NodeId> node;
  {
    // The block ends this read guard before rescan_node is given the same handle; only the node id
    // is carried out.
    auto guard = handle.read();
    if (!guard) return failed(guard.error());
    node = rel == "." ? std::optional<NodeId>(kRootId) : (*guard)->lookup_path(rel);
  }
  if (!node) return failed(Error("No such node: " + rel));
  // Started after the first scan and the lookup, so the printed time covers rescan_node alone.
  auto started = std::chrono::steady_clock::now();
  Status rescanned = rescan_node(*node, handle, nullptr, ignore);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  if (!rescanned) return failed(rescanned.error());
  // A new guard, taken after the rescan, so that the listing and total show its outcome.
  auto guard = handle.read();
  if (!guard) return failed(guard.error());
  print_listing(stdout, **guard);
  print_total(stdout, **guard, static_cast<uint64_t>(ms.count()));
  // Pushes the buffered listing out before the problem lines, keeping that order when both streams
  // share a terminal.
  std::fflush(stdout);
  print_problems(stderr, **guard);
  keep_until_exit(std::move(handle));
  return 0;
}

}  // namespace
}  // namespace qv::tool
