// qvtool classify DIR: scans DIR, classifies every node with one full pass
// on this thread and prints, per live node sorted by path bytes (the root
// is "."):
//   <path>\t<class ids of the node and its ancestors, comma-separated, in class-number order>\t<flags as 0x hex>
// then one line per class the root's totals hold, in class-number order
// (unknown last):
//   classes\t<class id>\t<size>\t<files>
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "command.hpp"
#include "fsclassify/classification_index.hpp"
#include "fsclassify/classification_pass.hpp"
#include "fsclassify/classification_rules.hpp"
#include "fssnap/scanner.hpp"

namespace qv::tool {
namespace {

int run_classify(const Args& args);
const Command command{"classify", "classify DIR", run_classify};

// The classes the index gives the node: those of its own entry and of
// every ancestor's, ascending class number.
std::vector<uint16_t> classes_of(const ClassificationIndex& index, const Snapshot& s, NodeId id) {
  std::vector<uint16_t> out;
  NodeId n = id;
  for (size_t steps = 0; steps <= s.node_count(); ++steps) {
    if (uint32_t e = index.entry_of(n)) {
      const std::vector<uint16_t>& list = index.entries().class_list(e);
      out.insert(out.end(), list.begin(), list.end());
    }
    NodeId parent = s.node(n).parent;
    if (parent == n) break;
    n = parent;
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

int run_classify(const Args& args) {
  if (args.empty()) return usage_error(command, "missing DIR");
  if (args.size() > 1 || args[0].starts_with("--"))
    return usage_error(command, unexpected_argument(args[args[0].starts_with("--") ? 0 : 1]));
  const std::string& dir = args[0];
  SnapshotHandle handle = SnapshotHandle::make(dir);
  if (Status scanned = scan_path(dir, handle, nullptr, nullptr); !scanned) {
    std::fprintf(stderr, "qvtool classify: %s\n", scanned.error().display().c_str());
    return 1;
  }
  auto guard = handle.write();
  if (!guard) {
    std::fprintf(stderr, "qvtool classify: %s\n", guard.error().display().c_str());
    return 1;
  }
  Snapshot& s = **guard;
  run_classification_pass(s);
  auto index = std::dynamic_pointer_cast<ClassificationIndex>(s.try_classification_index());
  if (!index) {
    std::fprintf(stderr, "qvtool classify: no classification index was installed\n");
    return 1;
  }
  const std::vector<std::string>& class_ids = index->rules()->class_ids();

  std::vector<std::pair<std::string, NodeId>> rows;
  rows.reserve(s.node_count());
  for (NodeId id = 0; id < s.node_count(); ++id) {
    if (is_removed(s.flags(id))) continue;
    rows.emplace_back(id == kRootId ? std::string(".") : s.relative_path(id), id);
  }
  std::sort(rows.begin(), rows.end());
  fmt::memory_buffer out;
  for (const auto& [path, id] : rows) {
    out.clear();
    fmt::format_to(std::back_inserter(out), "{}\t", path);
    bool first = true;
    for (uint16_t c : classes_of(*index, s, id)) {
      fmt::format_to(std::back_inserter(out), "{}{}", first ? "" : ",", class_ids[c]);
      first = false;
    }
    fmt::format_to(std::back_inserter(out), "\t{:#x}\n", s.flags(id));
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  if (const std::vector<FolderClassTotal>* totals = index->folder_totals(kRootId)) {
    for (const FolderClassTotal& t : *totals) {
      const std::string& id = t.class_number == kUnknownClassNumber ? std::string("unknown") : class_ids[t.class_number];
      fmt::print("classes\t{}\t{}\t{}\n", id, t.size, t.files);
    }
  }
  return 0;
}

}  // namespace
}  // namespace qv::tool
