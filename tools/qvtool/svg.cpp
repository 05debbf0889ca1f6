// qvtool svg SNAPSHOT OUT.svg [--ring] [--root REL] [--dark]: writes the
// chart image the export command would write: the treemap (the ring chart
// with --ring) of the node at the root-relative path REL (default the
// root), with a fresh start's view settings in the light theme (dark with
// --dark). SNAPSHOT is a snapshot file (loaded) or a folder (scanned).
// Prints nothing; a failure goes to standard error with exit status 1.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "command.hpp"
#include "fscharts/chart_document.hpp"
#include "fssnap/scanner.hpp"
#include "fstree/io/snapshot_file.hpp"

namespace qv::tool {
namespace {

int run_svg_command(const Args& args);
const Command command{"svg", "svg SNAPSHOT OUT.svg [--ring] [--root REL] [--dark]", run_svg_command};

int failed(const std::string& text) {
  std::fprintf(stderr, "qvtool svg: %s\n", text.c_str());
  return 1;
}

int run_svg_command(const Args& args) {
  std::vector<std::string> positional;
  bool ring = false, dark = false;
  std::optional<std::string> root;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--ring") {
      ring = true;
    } else if (args[i] == "--dark") {
      dark = true;
    } else if (args[i] == "--root" && i + 1 < args.size()) {
      root = args[++i];
    } else if (args[i].starts_with("--")) {
      return usage_error(command, unexpected_argument(args[i]));
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) return usage_error(command);
  const std::string& source = positional[0];
  const std::string& out = positional[1];

  SnapshotHandle handle;
  std::error_code ec;
  if (std::filesystem::is_directory(source, ec)) {
    handle = SnapshotHandle::make(source);
    if (Status scanned = scan_path(source, handle, nullptr, nullptr); !scanned) return failed(scanned.error().display());
  } else {
    LoadProgress progress{0};
    auto loaded = read_fssz(source, progress);
    if (!loaded) return failed(loaded.error().display());
    handle = SnapshotHandle(std::move(*loaded));
  }

  ChartExportSettings settings = ChartExportSettings::defaults(ring ? ViewMode::RingChart : ViewMode::TreeMap, dark);
  Result<std::string> text = [&]() -> Result<std::string> {
    auto guard = handle.read();
    if (!guard) return fail(guard.error());
    const Snapshot& snapshot = **guard;
    if (root && !root->empty() && *root != ".") {
      const auto node = snapshot.lookup_path(*root);
      if (!node) return fail("no node " + *root);
      settings.root = *node;
    }
    return build_chart_svg(snapshot, settings);
  }();
  if (!text) return failed(text.error().display());
  if (Status written = write_chart_file(out, *text, true); !written) return failed(written.error().display());
  return 0;
}

}  // namespace
}  // namespace qv::tool
