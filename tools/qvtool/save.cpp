// qvtool save DIR FILE: scans DIR and saves the snapshot to FILE, then
// prints the total line (see listing.hpp) with the time of the save. The
// scan's task-log lines go to standard error.
#include <chrono>
#include <cstdio>
#include <string>

#include "command.hpp"
#include "fssnap/scanner.hpp"
#include "fstree/io/snapshot_file.hpp"
#include "listing.hpp"

namespace qv::tool {
namespace {

int run_save_command(const Args& args);
const Command command{"save", "save DIR FILE", run_save_command};

int failed(const Error& error) {
  std::fprintf(stderr, "qvtool save: %s\n", error.display().c_str());
  return 1;
}

int run_save_command(const Args& args) {
  if (args.size() != 2 || args[0].starts_with("--") || args[1].starts_with("--")) return usage_error(command);
  const std::string& dir = args[0];
  SnapshotHandle handle = SnapshotHandle::make(dir);
  if (Status scanned = scan_path(dir, handle, nullptr, nullptr); !scanned) return failed(scanned.error());

  // As the save job does: the gate keeps scans out, the read lock edits.
  auto gate = MutationGate::lock(handle.mutation_gate());
  if (!gate) return failed(gate.error());
  auto guard = handle.read();
  if (!guard) return failed(guard.error());
  auto started = std::chrono::steady_clock::now();
  auto written = write_fssz(**guard, args[1]);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  if (!written) return failed(written.error());
  (*guard)->mark_saved();
  print_total(stdout, **guard, static_cast<uint64_t>(ms.count()));
  return 0;
}

}  // namespace
}  // namespace qv::tool
