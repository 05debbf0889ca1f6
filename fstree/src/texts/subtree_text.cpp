// The plain-text listing of a subtree (the developer command "copy as text").
#include <fmt/format.h>

#include "fstree/snapshot.hpp"

namespace qv {
namespace {

void append_line(const Snapshot& s, NodeId id, size_t depth, std::string& out) {
  const NodeRecord& r = s.node(id);
  out.append(2 * depth, ' ');
  std::string_view name = s.node_name_bytes(id);
  // Only a plain space needs quotes: the listing is split on spaces.
  bool quoted = name.find(' ') != std::string_view::npos;
  if (quoted) out.push_back('"');
  out.append(name);
  if (r.flags & flag::FOLDER) out.push_back('/');
  if (quoted) out.push_back('"');
  if (!(r.flags & flag::FOLDER) && r.size != 0) fmt::format_to(std::back_inserter(out), "  {}", r.size);
  if (r.modified != 0) fmt::format_to(std::back_inserter(out), "  @{}", r.modified);
  static constexpr std::pair<uint32_t, std::string_view> kWords[] = {
      {flag::HIDDEN_NAME, "hidden"}, {flag::SYMLINK, "link"},       {flag::SPARSE, "sparse"},
      {flag::COMPRESSED, "compressed"}, {flag::HARDLINK, "hardlink"},
  };
  for (const auto& [bit, word] : kWords) {
    if (!(r.flags & bit)) continue;
    out.append("  ");
    out.append(word);
  }
  out.push_back('\n');
}

}  // namespace

void Snapshot::write_subtree_text(NodeId id, size_t depth, std::string& out) const {
  // Pre-order with an explicit stack: children pushed last to first so that
  // the first is written next, as a recursive walk would.
  std::vector<std::pair<NodeId, size_t>> stack{{id, depth}};
  while (!stack.empty()) {
    auto [n, d] = stack.back();
    stack.pop_back();
    append_line(*this, n, d, out);
    std::span<const NodeId> kids = children(n);
    for (size_t i = kids.size(); i-- > 0;) stack.push_back({kids[i], d + 1});
  }
}

std::string Snapshot::subtree_text(NodeId id) const {
  std::string out;
  for (NodeId child : children(id)) write_subtree_text(child, 0, out);
  return out;
}

}  // namespace qv
