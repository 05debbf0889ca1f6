// qvtool extract [--password P] [--entry PATH]... ARCHIVE DEST
//
// Scans ARCHIVE into a snapshot as `qvtool archive` does, then extracts each
// entry PATH (a member path inside the archive; default the whole archive)
// as extract-to would: below DEST under the entry's name (the archive's
// file name without its last extension for the whole archive), all entries
// as one group. Prints
//   issue\t<text>              per member not written, then the group's
//                              error, when it failed
//   parked\t<archive>          when it waits for a password
//   outcome\t<completed|issues|failed>\t<files written>
// An archive that cannot be listed without its password is extracted all
// the same (entries as given), so that it parks. Exit 0 when the
// extraction ran, 1 when the archive cannot be scanned otherwise, 2 for
// usage (also for an entry that is no member).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app_fs/file_operations/extract_job.hpp"
#include "command.hpp"
#include "fssnap/archive_scan.hpp"
#include "fstree/snapshot.hpp"

namespace qv::tool {
namespace {

int run_extract(const Args& args);
const Command command{"extract", "extract [--password P] [--entry PATH]... ARCHIVE DEST", run_extract};

std::string absolute_path(const std::string& path) {
  if (path.starts_with("/")) return path;
  char* cwd = ::getcwd(nullptr, 0);
  std::string out = std::string(cwd ? cwd : ".") + "/" + path;
  std::free(cwd);
  return out;
}

int run_extract(const Args& args) {
  std::optional<std::string> password;
  std::vector<std::string> entries, positional;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--password" || args[i] == "--entry") {
      if (i + 1 >= args.size()) return usage_error(command, args[i] + " takes a value");
      if (args[i] == "--password")
        password = args[i + 1];
      else
        entries.push_back(args[i + 1]);
      ++i;
    } else if (args[i].starts_with("--")) {
      return usage_error(command, unexpected_argument(args[i]));
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) return usage_error(command, "expects ARCHIVE and DEST");
  const std::string archive = absolute_path(positional[0]);
  const std::string dest = absolute_path(positional[1]);

  auto secrets = std::make_shared<ArchiveSecrets>();
  if (password) secrets->set_password(archive, *password);
  ExtractionRequest request;
  request.folder = dest;
  request.secrets = secrets;
  SnapshotHandle handle = SnapshotHandle::make(archive);
  ExtractionGroup group{archive, {}};
  Status scanned = run_archive_scan(archive, handle, nullptr, *secrets, kRootId, false);
  if (!scanned && is_archive_password_error(scanned.error())) {
    // Listed without its password the archive shows nothing: the entries
    // are taken as given, and the extraction meets the same need.
    if (entries.empty()) entries.emplace_back();
    Snapshot names_only(archive);
    for (const std::string& entry : entries) {
      const size_t slash = entry.rfind('/');
      group.items.push_back({entry, dest + "/" + (entry.empty() ? archive_entry_names(names_only, kRootId).entry_name
                                                                : entry.substr(slash + 1))});
    }
  } else if (!scanned) {
    std::fprintf(stderr, "qvtool extract: %s\n", scanned.error().display().c_str());
    return 1;
  } else {
    auto guard = handle.read();
    if (!guard) {
      std::fprintf(stderr, "qvtool extract: %s\n", guard.error().display().c_str());
      return 1;
    }
    const Snapshot& s = **guard;
    std::vector<NodeId> nodes;
    if (entries.empty()) nodes.push_back(kRootId);
    for (const std::string& entry : entries) {
      auto id = s.node_for_full_path(archive + "/" + entry);
      if (!id) return usage_error(command, "not a member of the archive: " + entry);
      nodes.push_back(*id);
    }
    for (NodeId id : nodes) {
      ArchiveEntryNames names = archive_entry_names(s, id);
      group.items.push_back({names.entry_path, dest + "/" + names.entry_name, names.replaced});
    }
  }
  request.groups.push_back(std::move(group));
  ExtractionProgress progress;
  progress.issue = [](std::string line) { std::printf("issue\t%s\n", line.c_str()); };
  const ExtractionOutcome outcome = run_extraction(request, progress);
  if (outcome.error) std::printf("issue\t%s\n", outcome.error->c_str());
  const char* result = "completed";
  switch (extraction_task_outcome(outcome, outcome.written)) {
    case TaskOutcome::issues: result = "issues"; break;
    case TaskOutcome::failed: result = "failed"; break;
    default: break;
  }
  if (outcome.parked) std::printf("parked\t%s\n", archive.c_str());
  std::printf("outcome\t%s\t%llu\n", result, static_cast<unsigned long long>(outcome.written));
  std::fflush(stdout);
  return 0;
}

}  // namespace
}  // namespace qv::tool
