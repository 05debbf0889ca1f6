// Extension projections and the snapshot's cache of the last one built.
#include "fstree/extension_projection.hpp"

#include <algorithm>

#include "fstree/snapshot.hpp"

namespace qv {
namespace {

// While a scan changes the snapshot all the time, a cached projection is
// reused for this long rather than rebuilt on every change.
constexpr auto kScanGrace = std::chrono::milliseconds(500);

uint64_t saturating_add(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }
uint32_t saturating_add32(uint32_t a, uint32_t b) { return b > UINT32_MAX - a ? UINT32_MAX : a + b; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The bytes after the last dot, before lowercasing ("" when there is no extension).
std::string_view raw_extension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  return name.substr(dot + 1);
}

// extension_of(name) == extension, without building the text.
bool has_extension(std::string_view name, std::string_view extension) {
  std::string_view raw = raw_extension(name);
  if (raw.size() != extension.size()) return false;
  for (size_t i = 0; i < raw.size(); ++i)
    if (ascii_lower(raw[i]) != extension[i]) return false;
  return true;
}

}  // namespace

std::string extension_of(std::string_view name) {
  std::string out(raw_extension(name));
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::shared_ptr<const ExtensionProjection> Snapshot::extension_projection(std::string_view extension) const {
  const uint64_t generation = classification_.generation();
  {
    std::lock_guard lock(extension_projection_mutex_);
    const ExtensionProjectionCache& c = extension_projection_;
    if (c.projection && c.extension && *c.extension == extension && c.epoch == epoch()) {
      bool unchanged = c.mutation_count == mutation_count_ && c.classification_generation == generation &&
                       c.node_count == nodes_.size();
      if (unchanged || (scanning_ && std::chrono::steady_clock::now() - c.built < kScanGrace)) return c.projection;
    }
  }

  // One byte per name: whether its extension is the filter's.
  std::vector<uint8_t> matching(names_.size());
  for (size_t i = 0; i < matching.size(); ++i)
    matching[i] = has_extension(names_.bytes(static_cast<NameId>(i)), extension);

  auto projection = std::make_shared<ExtensionProjection>();
  ExtensionProjection& map = *projection;
  // Depth-first; a folder is summed when it is popped the second time,
  // after all its children.
  std::vector<std::pair<NodeId, bool>> stack{{kRootId, false}};
  while (!stack.empty()) {
    auto [id, visited] = stack.back();
    stack.pop_back();
    const NodeRecord& r = nodes_[id];
    if (r.flags & kNotLiveMask) continue;
    if (!(r.flags & flag::FOLDER)) {
      if (r.name < matching.size() && matching[r.name]) map[id] = {allocated_size(id), r.size, 1, 0};
      continue;
    }
    std::span<const NodeId> kids = children(id);
    if (!visited) {
      stack.push_back({id, true});
      for (NodeId c : kids) stack.push_back({c, false});
      continue;
    }
    ExtensionGroupStats sum;
    bool any = false;
    for (NodeId c : kids) {
      auto it = map.find(c);
      if (it == map.end()) continue;
      any = true;
      const ExtensionGroupStats& s = it->second;
      sum.allocated = saturating_add(sum.allocated, s.allocated);
      sum.logical = saturating_add(sum.logical, s.logical);
      sum.files = saturating_add32(sum.files, s.files);
      sum.folders = saturating_add32(sum.folders, s.folders);
      if (nodes_[c].flags & flag::FOLDER) sum.folders = saturating_add32(sum.folders, 1);
    }
    if (any) map[id] = sum;
  }

  std::shared_ptr<const ExtensionProjection> result = std::move(projection);
  std::lock_guard lock(extension_projection_mutex_);
  ExtensionProjectionCache& c = extension_projection_;
  if (c.retained) {
    c.extension = std::string(extension);
    c.built = std::chrono::steady_clock::now();
    c.projection = result;
    c.epoch = epoch();
    c.mutation_count = mutation_count_;
    c.classification_generation = generation;
    c.node_count = nodes_.size();
  }
  return result;
}

void Snapshot::set_extension_projection_retained(bool retained) const {
  std::lock_guard lock(extension_projection_mutex_);
  extension_projection_.retained = retained;
  if (!retained) {
    extension_projection_.extension.reset();
    extension_projection_.projection.reset();
  }
}

}  // namespace qv
