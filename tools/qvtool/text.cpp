// qvtool text DIR [REL]: scans the folder DIR and prints the plain-text
// listing of the subtree at REL (a path relative to DIR; the whole folder
// when absent), as the developer command "copy as text" puts it on the
// clipboard. Exit status 1 when the scan fails or REL names no node.
#include <cstdio>
#include <string>

#include "command.hpp"
#include "fssnap/scanner.hpp"
#include "fstree/snapshot_handle.hpp"

namespace qv::tool {
namespace {

int run_text(const Args& args);
const Command command{"text", "text DIR [REL]", run_text};

int run_text(const Args& args) {
  if (args.empty()) return usage_error(command, "missing DIR");
  if (args.size() > 2) return usage_error(command, unexpected_argument(args[2]));
  const std::string& dir = args[0];
  SnapshotHandle handle = SnapshotHandle::make(dir);
  if (Status scanned = scan_path(dir, handle, nullptr, nullptr); !scanned) {
    std::fprintf(stderr, "qvtool text: %s\n", scanned.error().display().c_str());
    return 1;
  }
  auto guard = handle.read();
  if (!guard) {
    std::fprintf(stderr, "qvtool text: %s\n", guard.error().display().c_str());
    return 1;
  }
  std::optional<NodeId> node = args.size() == 2 ? (*guard)->lookup_path(args[1]) : std::optional<NodeId>(kRootId);
  if (!node) {
    std::fprintf(stderr, "qvtool text: %s: no such entry in the scan\n", args[1].c_str());
    return 1;
  }
  std::string text = (*guard)->subtree_text(*node);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace
}  // namespace qv::tool
