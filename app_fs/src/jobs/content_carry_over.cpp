#include "app_fs/jobs/content_carry_over.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fssnap/content/runtime.hpp"
#include "fssnap/native_source.hpp"
#include "fstree/content_rescan_candidate.hpp"
#include "fstree/node.hpp"

namespace qv {
namespace {

bool cancelled(const std::shared_ptr<std::atomic<bool>>& cancel) {
  return cancel && cancel->load(std::memory_order_acquire);
}

// The relative paths of the candidates as a trie of name components, so
// that one walk of the new snapshot's folders, visiting only folders on
// the way to some candidate, finds each candidate's node.
class PathTrie {
 public:
  static constexpr uint32_t kRoot = 0;
  static constexpr uint32_t kNone = UINT32_MAX;

  PathTrie() : nodes_(1) {}

  // Adds `path` (components joined by "/"; it must outlive the trie) and
  // returns its terminal node.
  uint32_t add(std::string_view path) {
    uint32_t at = kRoot;
    size_t pos = 0;
    while (pos <= path.size()) {
      size_t slash = path.find('/', pos);
      if (slash == std::string_view::npos) slash = path.size();
      std::string_view name = path.substr(pos, slash - pos);
      pos = slash + 1;
      if (name.empty()) continue;
      auto [it, inserted] = edges_.try_emplace(Edge{at, name}, static_cast<uint32_t>(nodes_.size()));
      if (inserted) nodes_.emplace_back();
      nodes_[at].has_children = true;
      at = it->second;
    }
    return at;
  }

  uint32_t child(uint32_t at, std::string_view name) const {
    auto it = edges_.find(Edge{at, name});
    return it == edges_.end() ? kNone : it->second;
  }
  bool has_children(uint32_t at) const { return nodes_[at].has_children; }

  // Records that the snapshot node `id` has the path of trie node `at`.
  void match(uint32_t at, NodeId id) {
    Node& n = nodes_[at];
    n.matches = std::min(n.matches + 1, 2u);
    n.node = id;
  }
  // The one node with this path; none for no node or several.
  std::optional<NodeId> unique_match(uint32_t at) const {
    if (nodes_[at].matches != 1) return std::nullopt;
    return nodes_[at].node;
  }

 private:
  struct Node {
    bool has_children = false;
    uint32_t matches = 0;
    NodeId node = 0;
  };
  struct Edge {
    uint32_t parent;
    std::string_view name;
    bool operator==(const Edge&) const = default;
    template <class H>
    friend H AbslHashValue(H h, const Edge& e) {
      return H::combine(std::move(h), e.parent, e.name);
    }
  };
  std::vector<Node> nodes_;
  absl::flat_hash_map<Edge, uint32_t> edges_;
};

// Walks the live folders of `s` that lie on the way to some trie path and
// matches every live node whose path is in the trie. Read lock.
void match_paths(const Snapshot& s, PathTrie& trie, const std::shared_ptr<std::atomic<bool>>& cancel) {
  std::vector<std::pair<NodeId, uint32_t>> stack{{kRootId, PathTrie::kRoot}};
  while (!stack.empty() && !cancelled(cancel)) {
    auto [folder, at] = stack.back();
    stack.pop_back();
    for (NodeId child : s.children(folder)) {
      uint32_t flags = s.flags(child);
      if (flags & kNotLiveMask) continue;
      uint32_t t = trie.child(at, s.node_name_bytes(child));
      if (t == PathTrie::kNone) continue;
      trie.match(t, child);
      if ((flags & flag::FOLDER) && trie.has_children(t)) stack.emplace_back(child, t);
    }
  }
}

struct Update {
  NodeId node = 0;
  HashingRule rule = HashingRule::Inherit;
  std::optional<ContentObservation> observation;
  std::optional<NativeSource> binding;
};

}  // namespace

void carry_over_content_evidence(const SnapshotHandle& previous, const SnapshotHandle& fresh,
                                 const std::shared_ptr<std::atomic<bool>>& cancel) {
  // Collect: every node of the previous snapshot with evidence or a binding.
  std::vector<ContentRescanCandidate> candidates;
  std::string root;
  {
    auto guard = previous.read();
    if (!guard) return;
    const Snapshot& p = **guard;
    std::vector<NodeId> ids;
    p.for_each_content_observation([&](NodeId id, const ContentObservation&) { ids.push_back(id); });
    if (const ContentRuntimeHooks* runtime = p.content_runtime())
      for (NodeId id : runtime->tracked_nodes())
        if (runtime->source_binding(id)) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    candidates.reserve(ids.size());
    for (NodeId id : ids)
      if (id < p.node_count())
        if (auto c = content_rescan_candidate(p, id)) candidates.push_back(std::move(*c));
    root = p.root_path();
  }
  if (candidates.empty()) return;

  // Index: the new snapshot's node of each candidate path, under its read lock.
  PathTrie trie;
  std::vector<uint32_t> terminal;
  terminal.reserve(candidates.size());
  for (const ContentRescanCandidate& c : candidates) terminal.push_back(trie.add(c.relative_path));
  MutationStamp stamp;
  std::vector<bool> is_folder_now;
  {
    auto guard = fresh.read();
    if (!guard) return;
    const Snapshot& s = **guard;
    if (s.root_path() != root || cancelled(cancel)) return;
    match_paths(s, trie, cancel);
    stamp = s.mutation_stamp();
    is_folder_now.reserve(candidates.size());
    for (uint32_t t : terminal) {
      auto node = trie.unique_match(t);
      is_folder_now.push_back(node && (s.flags(*node) & flag::FOLDER));
    }
  }

  // Evaluate, without any lock: read the current source of each file.
  std::vector<Update> updates;
  updates.reserve(candidates.size());
  IdSet given;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (cancelled(cancel)) return;
    const ContentRescanCandidate& c = candidates[i];
    auto node = trie.unique_match(terminal[i]);
    if (!node || is_folder_now[i] != c.is_folder || !given.insert(*node).second) continue;
    std::optional<NativeSource> current;
    if (!c.is_folder) {
      std::string path = root;
      append_path(path, c.relative_path);
      if (auto source = stat_native_source(path)) current = *source;
    }
    Update u{*node, static_cast<HashingRule>(c.hashing_rule), c.observation, std::nullopt};
    bool matches = true;
    if (u.observation) {
      matches = current && u.observation->matches_source(c.binding, *current);
      if (!matches) u.observation->stale = true;
    }
    // A binding names the file version the evidence describes: only
    // evidence that still matches is bound to the file found now.
    if (c.binding && current && matches) u.binding = current;
    updates.push_back(std::move(u));
  }

  // Apply, in one hold of the gate and the write lock, unless anything moved.
  auto gate = MutationGate::lock(fresh.mutation_gate());
  if (!gate) return;
  auto guard = fresh.write();
  if (!guard) return;
  Snapshot& s = **guard;
  if (s.mutation_stamp() != stamp || cancelled(cancel)) return;
  for (Update& u : updates) {
    s.set_content_state(u.node, u.rule);
    if (u.observation) s.set_content_observation(u.node, std::move(*u.observation));
    if (u.binding) Runtime::bind_source(s, u.node, *u.binding);
  }
}

}  // namespace qv
