#include "listing.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace qv::tool {
namespace {

char kind_letter(uint32_t flags) {
  if (flags & flag::FOLDER) return 'd';
  if (flags & flag::SYMLINK) return 'l';
  return 'f';
}

}  // namespace

void print_listing(std::FILE* out, const Snapshot& s) {
  std::vector<std::pair<std::string, NodeId>> rows;
  rows.reserve(s.node_count());
  for (NodeId id = 0; id < s.node_count(); ++id) {
    if (is_removed(s.flags(id))) continue;
    std::string path = id == kRootId ? std::string(".") : s.relative_path(id);
    rows.emplace_back(std::move(path), id);
  }
  std::sort(rows.begin(), rows.end());
  fmt::memory_buffer line;
  for (const auto& [path, id] : rows) {
    const NodeRecord& r = s.node(id);
    line.clear();
    fmt::format_to(std::back_inserter(line), "{}\t{}\t{}\t{}\t{}\t{}\t{}\t{:#x}\n", path, kind_letter(r.flags), r.size,
                   s.allocated_size(id), r.count, s.folder_count(id), r.modified, r.flags);
    std::fwrite(line.data(), 1, line.size(), out);
  }
}

void print_total(std::FILE* out, const Snapshot& s, uint64_t milliseconds) {
  uint64_t live = 0;
  for (const NodeRecord& r : s.nodes()) live += is_removed(r.flags) ? 0 : 1;
  fmt::print(out, "total\t{}\t{}\t{}\n", s.node(kRootId).size, live, milliseconds);
}

}  // namespace qv::tool
