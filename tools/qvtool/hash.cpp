// qvtool hash DIR [--mode N]: scans DIR, runs a content pass over it in
// mode N (default 2, a full digest of every file; 0 finds duplicates by
// content, reading only what can have a partner), then prints one line per
// live file with current content evidence, sorted by relative path bytes:
//   <relative path>\t<64 hex BLAKE3 digest>
// followed by the pass's statistics line. Task-log lines of the scan and
// the pass go to standard error.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "command.hpp"
#include "fssnap/content/blake3_hasher.hpp"
#include "fssnap/content/content_pass.hpp"
#include "fssnap/scanner.hpp"

namespace qv::tool {
namespace {

int run_hash_command(const Args& args);
const Command command{"hash", "hash DIR [--mode N]", run_hash_command};

int run_hash_command(const Args& args) {
  std::string dir;
  int mode = content_mode::full;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--mode") {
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
  ContentTarget target;
  target.snapshot = handle;
  ContentPassResult pass = run_content_pass({std::move(target)}, static_cast<uint8_t>(mode));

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
  return 0;
}

}  // namespace
}  // namespace qv::tool
