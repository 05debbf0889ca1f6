// qvtool save DIR FILE: scans DIR and saves the snapshot to FILE with its
// hash companion (FILE.hashes, removed when there is nothing to store),
// then prints the total line (see listing.hpp) with the time of the save.
// qvtool save --snapshot SNAPSHOT FILE: the same for the snapshot loaded
// from the snapshot file SNAPSHOT instead of a scan.
// qvtool save --folder FOLDER DIR and save --folder FOLDER --snapshot
// SNAPSHOT: save as a new file in the snapshot folder FOLDER, as the
// application's save commands do ("{stem}_{unix seconds}.fssz", "-1", "-2"
// … when taken), and print its absolute path on a line of its own before
// the total line.
// A relative DIR is stored as an absolute root (see absolute_root).
// Every form saves as the application's save job does (save_snapshot_file)
// and writes its timing line ("snapshot-save wait_ms=… save_ms=…") and the
// task-log lines of the scan or load to standard error.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "app_fs/jobs/save_job.hpp"
#include "command.hpp"
#include "fssnap/scanner.hpp"
#include "fstree/io/snapshot_file.hpp"
#include "listing.hpp"
#include "locations.hpp"

namespace qv::tool {
namespace {

int run_save_command(const Args& args);
const Command command{"save",
                      "save DIR FILE | save --snapshot SNAPSHOT FILE | save --folder FOLDER DIR | "
                      "save --folder FOLDER --snapshot SNAPSHOT",
                      run_save_command};

int failed(const Error& error) {
  std::fprintf(stderr, "qvtool save: %s\n", error.display().c_str());
  return 1;
}

bool is_value(const std::string& arg) { return !arg.starts_with("--"); }

int run_save_command(const Args& args) {
  std::optional<std::string> folder, snapshot_file, dir, file;
  size_t i = 0;
  if (args.size() >= 2 && args[0] == "--folder" && is_value(args[1])) {
    folder = args[1];
    i = 2;
  }
  if (args.size() >= i + 2 && args[i] == "--snapshot" && is_value(args[i + 1])) {
    snapshot_file = args[i + 1];
    i += 2;
  } else if (args.size() > i && is_value(args[i])) {
    dir = absolute_root(args[i++]);
  }
  if (!folder && args.size() > i && is_value(args[i])) file = args[i++];
  if (i != args.size()) return usage_error(command, unexpected_argument(args[i]));
  if (!snapshot_file && !dir) return usage_error(command, "missing DIR or --snapshot SNAPSHOT");
  if (!folder && !file) return usage_error(command, "missing FILE or --folder FOLDER");

  SnapshotHandle handle;
  if (snapshot_file) {
    LoadProgress progress{0};
    auto loaded = read_fssz(*snapshot_file, progress);
    if (!loaded) return failed(loaded.error());
    handle = SnapshotHandle(std::move(*loaded));
  } else {
    handle = SnapshotHandle::make(*dir);
    if (Status scanned = scan_path(*dir, handle, nullptr, nullptr); !scanned) return failed(scanned.error());
  }
  uint64_t identity = 0;
  {
    auto guard = handle.read();
    if (!guard) return failed(guard.error());
    identity = (*guard)->epoch();
  }

  SaveTarget target = folder ? SaveTarget(SaveToFolder{*folder}) : SaveTarget(SaveToFile{*file});
  auto started = std::chrono::steady_clock::now();
  Result<std::string> saved = save_snapshot_file(handle, identity, target);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  if (!saved) return failed(saved.error());
  auto guard = handle.read();
  if (!guard) return failed(guard.error());
  if (folder) std::printf("%s\n", saved->c_str());
  print_total(stdout, **guard, static_cast<uint64_t>(ms.count()));
  return 0;
}

}  // namespace
}  // namespace qv::tool
