// qvtool hash DIR [--mode N] [--archives] [--password P]: scans DIR, runs a
// content pass over it in mode N (default 2, a full digest of every file;
// 0 finds duplicates by content, reading only what can have a partner),
// then prints one line per live file with current content evidence, sorted
// by relative path bytes:
//   <relative path>\t<64 hex BLAKE3 digest>
// followed by the pass's statistics line. Task-log lines of the scan and
// the pass (the issue lines "<full path>: <error>" of unreadable files and
// members among them) go to standard error.
//
// With --archives, every file the scan marks for archive browsing is first
// expanded by an archive scan (with P stored as its password), and the
// pass reads its members through the archive reader: their lines carry the
// member node's relative path ("docs/a.zip/sub/readme.txt"). An archive
// that cannot be expanded is an issue line and stays a file.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "command.hpp"
#include "fssnap/archive_scan.hpp"
#include "fssnap/archive_subtree.hpp"
#include "fssnap/content/blake3_hasher.hpp"
#include "fssnap/content/content_pass.hpp"
#include "fssnap/scanner.hpp"

namespace qv::tool {
namespace {

int run_hash_command(const Args& args);
const Command command{"hash", "hash DIR [--mode N] [--archives] [--password P]", run_hash_command};

// Expands every archive file of the snapshot (not those inside archives).
void expand_archives(const SnapshotHandle& handle, ArchiveSecrets& secrets, const std::optional<std::string>& password) {
  std::vector<std::pair<NodeId, std::string>> archives;
  {
    auto guard = handle.read();
    if (!guard) return;
    const Snapshot& s = **guard;
    for (NodeId id = 0; id < s.node_count(); ++id) {
      const uint32_t f = s.flags(id);
      if ((f & (flag::EXPANDED_ARCHIVE | flag::FOLDER | flag::REMOVED)) != flag::EXPANDED_ARCHIVE) continue;
      if (is_inside_expanded_archive(s, id)) continue;
      archives.emplace_back(id, s.full_path(id));
    }
  }
  for (const auto& [node, path] : archives) {
    if (password) secrets.set_password(path, *password);
    if (Status expanded = run_archive_scan(path, handle, nullptr, secrets, node, false); !expanded)
      std::fprintf(stderr, "%s\n", expanded.error().display().c_str());
  }
}

int run_hash_command(const Args& args) {
  std::string dir;
  int mode = content_mode::full;
  bool archives = false;
  std::optional<std::string> password;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--archives") {
      archives = true;
    } else if (args[i] == "--password") {
      if (i + 1 >= args.size()) return usage_error(command, "--password takes a password");
      password = args[++i];
    } else if (args[i] == "--mode") {
      if (i + 1 >= args.size()) return usage_error(command, "--mode takes 0, 1, 2 or 3");
      const std::string& m = args[++i];
      if (m.size() != 1 || m[0] < '0' || m[0] > '3') return usage_error(command, unknown_choice("mode", m, "0, 1, 2, 3"));
      mode = m[0] - '0';
    } else if (dir.empty() && !args[i].starts_with("--")) {
      dir = args[i];
    } else {
      return usage_error(command, unexpected_argument(args[i]));
    }
  }
  if (dir.empty()) return usage_error(command, "missing DIR");

  SnapshotHandle handle = SnapshotHandle::make(dir);
  if (Status scanned = scan_path(dir, handle, nullptr, nullptr); !scanned) {
    std::fprintf(stderr, "qvtool hash: %s\n", scanned.error().display().c_str());
    return 1;
  }
  auto secrets = std::make_shared<ArchiveSecrets>();
  if (archives) expand_archives(handle, *secrets, password);
  ContentTarget target;
  target.snapshot = handle;
  ContentPassOptions options;
  options.archive_secrets = secrets;
  ContentPassResult pass = run_content_pass({std::move(target)}, static_cast<uint8_t>(mode), std::move(options));

  auto guard = handle.read();
  if (!guard) {
    std::fprintf(stderr, "qvtool hash: %s\n", guard.error().display().c_str());
    return 1;
  }
  const Snapshot& s = **guard;
  std::vector<std::pair<std::string, std::string>> lines;
  s.for_each_content_observation([&](NodeId node, const ContentObservation& o) {
    if (o.stale || (s.flags(node) & (flag::REMOVED | flag::FOLDER))) return;
    lines.emplace_back(s.relative_path(node), digest_hex(o.digest));
  });
  std::sort(lines.begin(), lines.end());
  for (const auto& [path, digest] : lines) std::printf("%s\t%s\n", path.c_str(), digest.c_str());
  std::printf("%s\n", pass.stats.line().c_str());
  keep_until_exit(std::move(handle));
  return 0;
}

}  // namespace
}  // namespace qv::tool
