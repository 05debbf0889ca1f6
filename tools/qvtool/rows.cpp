// qvtool rows SNAPSHOT... [--list] [--sort COLUMN asc|desc] [--root REL]
//   [--expand-all] [--hidden]: the rows the tree or list view shows over
// the given locations (a .fssz file is loaded, a folder scanned), slots
// 0, 1, … in argument order. The tree prints
//   <depth>\t<slot>\t<relative path>
// with the roots expanded (every folder with --expand-all), the list
//   <slot>\t<relative path>
// ("." for a root). COLUMN is a column's name in lower case with "_" for
// spaces (size, name, folder, modified, …); the default is size desc.
// --root sets the list's folder (a path relative to the first location).
// No window is opened.
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "app_fs/render_context.hpp"
#include "app_fs/view_model/list_rows.hpp"
#include "app_fs/view_model/tree_rows.hpp"
#include "command.hpp"
#include "locations.hpp"

namespace qv::tool {
namespace {

// Declared early because command needs its address and the body needs command for its usage
// errors.
int run_rows_command(const Args& args);
const Command command{"rows",
                      "rows SNAPSHOT... [--list] [--sort COLUMN asc|desc] [--root REL] [--expand-all] [--hidden]",
                      run_rows_command};

// The names --sort accepts. column_of searches this table and valid_columns lists it, so an entry
// added here is both accepted and named in the error message.
constexpr std::pair<std::string_view, TreeColumnKind> column_names[] = {
    {"name", TreeColumnKind::Name},
    {"percent", TreeColumnKind::Percent},
    {"size", TreeColumnKind::Size},
    {"folders", TreeColumnKind::Folders},
    {"files", TreeColumnKind::Files},
    {"modified", TreeColumnKind::Modified},
    {"duplicates", TreeColumnKind::Duplicates},
    {"scan_time", TreeColumnKind::ScanTime},
    {"compressed_size", TreeColumnKind::CompressedSize},
    {"compression_ratio", TreeColumnKind::CompressionRatio},
    {"folder", TreeColumnKind::Folder},
    {"classification", TreeColumnKind::Classification},
};

// Compares exactly, case included: "size" matches, while "Size" gives nullopt, which the caller
// turns into a usage error.
std::optional<TreeColumnKind> column_of(std::string_view name) {
  for (const auto& [text, kind] : column_names)
    if (text == name) return kind;
  return std::nullopt;
}

// Joins the names in table order; the separator is left out while out is still empty, giving
// "name, percent, size, …".
std::string valid_columns() {
  std::string out;
  for (const auto& [text, kind] : column_names) out += (out.empty() ? "" : ", ") + std::string(text);
  return out;
}

// The key's source picks the snapshot and its node the entry in that snapshot. Every location's
// root prints as ".", so only the slot column tells several roots apart.
std::string path_text(const ViewFrame& frame, NodeKey key) {
  if (key.node == kRootId) return ".";
  return frame.snapshot(key.source)->relative_path(key.node);
}

int run_rows_command(const Args& args) {
  std::vector<std::string> locations;
  bool list = false, expand_all = false, hidden = false;
  TreeColumnKind column = TreeColumnKind::Size;
  bool descending = true;
  std::optional<std::string> root;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--list") {
      list = true;
    } else if (a == "--expand-all") {
      expand_all = true;
    } else if (a == "--hidden") {
      hidden = true;
    } else if (a == "--sort") {
      // Both values must follow: for "DIR --sort size" i is 1 and i + 2 equals the argument count
      // 3, so the direction is missing and the command stops before reading past the end.
      if (i + 2 >= args.size()) return usage_error(command, "--sort takes COLUMN and asc|desc");
      auto kind = column_of(args[i + 1]);
      if (!kind) return usage_error(command, unknown_choice("column", args[i + 1], valid_columns()));
      if (args[i + 2] != "asc" && args[i + 2] != "desc")
        return usage_error(command, unknown_choice("direction", args[i + 2], "asc, desc"));
      column = *kind;
      descending = args[i + 2] == "desc";
      i += 2;
    } else if (a == "--root") {
      if (i + 1 >= args.size()) return usage_error(command, "--root takes REL");
      // The next argument is taken as it stands, even if it begins with "--".
      root = args[++i];
    } else if (a.starts_with("--")) {
      // Comes after the known options, so whatever still begins with "--" here is unknown and
      // can't be mistaken for a location.
      return usage_error(command, unexpected_argument(a));
    } else {
      locations.push_back(a);
    }
  }
  if (locations.empty()) return usage_error(command, "missing SNAPSHOT");

  RenderContext app;
  // The collection has to exist before the loop below takes slots from it and inserts into it.
  app.session.snapshots.emplace();
  for (const std::string& path : locations) {
    // The first location that fails to open ends the command, before any row is printed.
    auto handle = open_location(path);
    if (!handle) {
      std::fprintf(stderr, "qvtool rows: %s\n", handle.error().display().c_str());
      return 1;
    }
    const uint16_t slot = *app.session.snapshots->take_source();
    app.session.snapshots->insert({slot, std::move(*handle), path});
  }
  // Slot 0 belongs to the first location, the one --root refers to; view_root below names the same
  // slot.
  app.session.snapshots->active = 0;
  app.view_mode = list ? ViewMode::List : ViewMode::Tree;
  app.sort_column = column;
  app.sort_descending = descending;
  app.show_hidden_files = hidden;
  // A function rather than a fixed time: each build_view_frame call gets its own ten seconds, so
  // the frame built for --root takes nothing from the later one.
  const auto deadline = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(10); };
  // Turning REL into a node id needs a frame, so one is built just for the lookup. It goes out of
  // scope with this block, and the frame that supplies the rows is built afterwards, once
  // view_root is set.
  if (root) {
    auto frame = build_view_frame(app, 0, deadline());
    if (!frame) return 1;
    // An empty REL and "." both mean the root and skip the lookup; other paths may not be found,
    // leaving id empty.
    const std::optional<NodeId> id = root->empty() || *root == "." ? std::optional<NodeId>(kRootId)
                                                                    : frame->primary->lookup_path(*root);
    if (!id) {
      std::fprintf(stderr, "qvtool rows: no such folder: %s\n", root->c_str());
      return 1;
    }
    app.view_root = NodeKey{*id, 0};
  }
  auto frame = build_view_frame(app, 0, deadline());
  if (!frame) {
    std::fprintf(stderr, "qvtool rows: a snapshot stayed locked\n");
    return 1;
  }
  if (list) {
    for (const NodeKey& key : *list_rows(*frame).rows)
      std::printf("%u\t%s\n", static_cast<unsigned>(key.source), path_text(*frame, key).c_str());
    return 0;
  }
  // Holds the expansion that build_tree_rows turns into flat rows, so --expand-all has to fill it
  // in before that call, once for each root of the frame.
  TreeState state;
  if (expand_all)
    for (const NodeKey& r : frame->roots()) expand_subtree_rows(*frame, state, r, 1);
  const FlatRows<NodeKey> rows = build_tree_rows(*frame, state);
  for (const FlatRow<NodeKey>& row : rows.rows)
    std::printf("%llu\t%u\t%s\n", static_cast<unsigned long long>(row.depth), static_cast<unsigned>(row.key.source),
                path_text(*frame, row.key).c_str());
  return 0;
}

}  // namespace
}  // namespace qv::tool
