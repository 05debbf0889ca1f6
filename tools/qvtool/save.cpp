// qvtool save DIR FILE: scans DIR and saves the snapshot to FILE with its
// hash companion (FILE.hashes, removed when there is nothing to store),
// then prints the total line (see listing.hpp) with the time of the save.
// qvtool save --snapshot SNAPSHOT FILE: the same for the snapshot loaded
// from the snapshot file SNAPSHOT instead of a scan. Task-log lines of the
// scan or load go to standard error.
#include <chrono>
#include <cstdio>
#include <string>

#include "command.hpp"
#include "fssnap/scanner.hpp"
#include "fstree/io/hash_companion.hpp"
#include "fstree/io/snapshot_file.hpp"
#include "listing.hpp"

namespace qv::tool {
namespace {

int run_save_command(const Args& args);
const Command command{"save", "save DIR FILE | save --snapshot SNAPSHOT FILE", run_save_command};

int failed(const Error& error) {
  std::fprintf(stderr, "qvtool save: %s\n", error.display().c_str());
  return 1;
}

// As the save job does: the snapshot file first, then its companion, and
// only then the snapshot counts as saved.
int save(const Snapshot& snapshot, const std::string& file) {
  auto started = std::chrono::steady_clock::now();
  auto written = write_fssz(snapshot, file);
  if (!written) return failed(written.error());
  if (Status st = write_hash_companion(std::move(*written), file); !st) return failed(st.error());
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  snapshot.mark_saved();
  print_total(stdout, snapshot, static_cast<uint64_t>(ms.count()));
  return 0;
}

int run_save_command(const Args& args) {
  if (args.size() == 3 && args[0] == "--snapshot" && !args[1].starts_with("--") && !args[2].starts_with("--")) {
    LoadProgress progress{0};
    auto loaded = read_fssz(args[1], progress);
    if (!loaded) return failed(loaded.error());
    return save(**loaded, args[2]);
  }
  if (args.size() != 2 || args[0].starts_with("--") || args[1].starts_with("--")) return usage_error(command);
  const std::string& dir = args[0];
  SnapshotHandle handle = SnapshotHandle::make(dir);
  if (Status scanned = scan_path(dir, handle, nullptr, nullptr); !scanned) return failed(scanned.error());

  // As the save job does: the gate keeps scans out, the read lock edits.
  auto gate = MutationGate::lock(handle.mutation_gate());
  if (!gate) return failed(gate.error());
  auto guard = handle.read();
  if (!guard) return failed(guard.error());
  return save(**guard, args[1]);
}

}  // namespace
}  // namespace qv::tool
