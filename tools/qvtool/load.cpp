// qvtool load [--side] FILE: loads a snapshot file and prints its listing
// (see listing.hpp), the same lines qvtool scan prints for the scanned
// folder; with --side also everything the snapshot holds besides its nodes
// (see print_side_data). The load's task-log lines go to standard error.
#include <chrono>
#include <cstdio>

#include "command.hpp"
#include "fstree/io/snapshot_file.hpp"
#include "listing.hpp"

namespace qv::tool {
namespace {

int run_load_command(const Args& args);
const Command command{"load", "load [--side] FILE", run_load_command};

int run_load_command(const Args& args) {
  bool side = false;
  std::string file;
  for (const std::string& a : args) {
    if (a == "--side" && !side)
      side = true;
    else if (file.empty() && !a.starts_with("--"))
      file = a;
    else
      return usage_error(command, unexpected_argument(a));
  }
  if (file.empty()) return usage_error(command, "missing FILE");
  LoadProgress progress{0};
  auto started = std::chrono::steady_clock::now();
  auto snapshot = read_fssz(file, progress);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  if (!snapshot) {
    std::fprintf(stderr, "qvtool load: %s\n", snapshot.error().display().c_str());
    return 1;
  }
  print_listing(stdout, **snapshot);
  if (side) print_side_data(stdout, **snapshot);
  print_total(stdout, **snapshot, static_cast<uint64_t>(ms.count()));
  return 0;
}

}  // namespace
}  // namespace qv::tool
