/*
 * Answers questions about the classes and rules recorded for a snapshot's nodes, and writes the
 * resulting behaviours back as node flags. A node id leads to a page and a slot, the slot holds an
 * entry number, and the entry table turns that number into a rule list and a class list. Queries
 * about one node also walk up its parents, because classes are inherited, while folder totals are
 * looked up directly. Pages and entries are only read here; the class totals are filled once on
 * demand, and the applied flag is atomic.
 */
#include "fsclassify/classification_index.hpp"

#include <algorithm>

#include "fsclassify/classification_rules.hpp"

namespace qv {
namespace {

std::atomic<uint64_t> g_revision{0};

// Nodes that take no part in classification queries: removed or excluded.
constexpr uint32_t kUnclassifiable = flag::REMOVED | flag::INHERITED_EXCLUDED;

}  // namespace

// The counter starts at 0 and the new value is returned, so the first revision is 1. Relaxed order
// is enough because callers need distinct numbers, not ordering of other memory.
uint64_t next_classification_revision() { return g_revision.fetch_add(1, std::memory_order_relaxed) + 1; }

ClassificationIndex::ClassificationIndex(Parts parts)
    : pages_(std::move(parts.pages)),
      entries_(parts.entries ? std::move(parts.entries) : std::make_shared<const EntryTable>()),
      covered_nodes_(parts.covered_nodes),
      pending_behaviors_(std::move(parts.pending_behaviors)),
      rules_(std::move(parts.rules)),
      generation_(parts.generation),
      revision_(parts.revision),
      categories_changed_(parts.categories_changed),
      behaviors_applied_(parts.behaviors_applied) {
  // A missing entry table is replaced by an empty one, but rules have no such fallback:
  // behaviours, matches and class names all dereference rules_.
  if (!rules_) fatal("ClassificationIndex: no rule set");
}

// Pairs with the release store in set_behaviors_applied(), so a thread that reads true also sees
// the node flags written before that store.
bool ClassificationIndex::behaviors_applied() const { return behaviors_applied_.load(std::memory_order_acquire); }

void ClassificationIndex::set_behaviors_applied() { behaviors_applied_.store(true, std::memory_order_release); }

// Concerns the class totals alone: true until class_totals() has run once, whatever the state of
// the behaviours.
bool ClassificationIndex::has_pending_work() const { return !class_totals_ready_.load(std::memory_order_acquire); }

const IndexPage* ClassificationIndex::page(NodeId id) const {
  // Ids at or past covered_nodes_ simply have no data, and the accessors below turn the null into
  // 0, false or null. A page missing below that bound breaks the index's own invariant, hence the
  // fatal error.
  if (id >= covered_nodes_) return nullptr;
  uint32_t p = IndexPage::page_of(id);
  if (p >= pages_.size()) fatal("ClassificationIndex: page beyond the page list");
  return pages_[p].get();
}

// Entry 0 means that no rule matched; real entries are numbered from 1.
uint32_t ClassificationIndex::entry_of(NodeId id) const {
  const IndexPage* p = page(id);
  return p ? p->entry_of[IndexPage::slot_of(id)] : 0;
}

bool ClassificationIndex::incomplete(NodeId id) const {
  const IndexPage* p = page(id);
  return p && IndexPage::test(p->incomplete, IndexPage::slot_of(id));
}

// True for a node below one whose rule stops descent, so its own rules were not evaluated. This is
// unrelated to covered_nodes_, which is the number of node ids the index spans.
bool ClassificationIndex::covered(NodeId id) const {
  const IndexPage* p = page(id);
  return p && IndexPage::test(p->covered, IndexPage::slot_of(id));
}

const std::vector<FolderClassTotal>* ClassificationIndex::folder_totals(NodeId folder) const {
  const IndexPage* p = page(folder);
  if (!p || p->folder_totals.empty()) return nullptr;
  auto it = p->folder_totals.find(folder);
  return it == p->folder_totals.end() ? nullptr : &it->second;
}

const std::vector<uint16_t>* ClassificationIndex::classes_of(NodeId id) const {
  uint32_t e = entry_of(id);
  // Null means no entry. An entry whose rules emit no class gives an empty list instead, so
  // callers looking for a classified node must test both.
  return e == 0 ? nullptr : &entries_->class_list(e);
}

void ClassificationIndex::apply_behaviors_to_node(Snapshot& snapshot, NodeId id, bool& changed) const {
  if (covered(id)) return;
  Behavior b;
  if (uint32_t e = entry_of(id)) {
    // Behaviours add up: one matching rule that asks for a behaviour is enough, and no rule can
    // take it away.
    for (uint16_t r : entries_->rule_list(e)) {
      const Behavior& rb = rules_->rules()[r].emit.behavior;
      b.collapse |= rb.collapse;
      b.exclude_hash |= rb.exclude_hash;
      b.browse_archive |= rb.browse_archive;
    }
  }
  uint32_t& flags = snapshot.node_mut(id).flags;
  // Must be compared before the flags are cleared below. The result is only ever set to true, so
  // one variable can collect changes over many nodes.
  if (bool(flags & flag::EXCLUDE_HASH) != b.exclude_hash) changed = true;
  flags &= ~(flag::COLLAPSE | flag::EXCLUDE_HASH);
  if (b.collapse) flags |= flag::COLLAPSE;
  if (b.exclude_hash) flags |= flag::EXCLUDE_HASH;
  if (!(flags & flag::FOLDER)) {
    if (b.browse_archive) flags |= flag::EXPANDED_ARCHIVE;
    else flags &= ~flag::EXPANDED_ARCHIVE;
  }
}

// Walks from the node towards the root. A known class is found once the node or an ancestor has
// it; the unknown class is ruled out once one of them has any class. The step bound ends the walk
// even if parent links form a loop.
bool ClassificationIndex::lookup_class(std::span<const NodeRecord> nodes, NodeId id, uint16_t class_number) const {
  const bool unknown = class_number == kUnknownClassNumber;
  NodeId n = id;
  for (size_t steps = 0; steps <= nodes.size() && n < nodes.size(); ++steps) {
    if (const std::vector<uint16_t>* classes = classes_of(n)) {
      if (unknown && !classes->empty()) return false;
      if (!unknown && std::binary_search(classes->begin(), classes->end(), class_number)) return true;
    }
    NodeId parent = nodes[n].parent;
    if (parent == n) break;
    n = parent;
  }
  if (!unknown) return false;
  // Nothing on the path has a class. A file is then unknown, but a folder only if its totals list
  // the unknown class alone; a folder without totals is not.
  if (id >= nodes.size() || !(nodes[id].flags & flag::FOLDER)) return true;
  const std::vector<FolderClassTotal>* totals = folder_totals(id);
  return totals && totals->size() == 1 && totals->front().class_number == kUnknownClassNumber;
}

bool ClassificationIndex::node_has_class(uint16_t class_number, const Snapshot& snapshot, NodeId id) const {
  if (id >= snapshot.node_count() || (snapshot.flags(id) & kUnclassifiable)) return false;
  std::span<const NodeRecord> nodes = snapshot.nodes();
  // Checked before the totals, because a folder inside a classified one can still list unknown
  // files in its own totals.
  if (class_number == kUnknownClassNumber) {
    NodeId n = id;
    for (size_t steps = 0; steps <= nodes.size(); ++steps) {
      const std::vector<uint16_t>* classes = classes_of(n);
      if (classes && !classes->empty()) return false;
      NodeId parent = nodes[n].parent;
      if (parent == n || parent >= nodes.size()) break;
      n = parent;
    }
  }
  if (nodes[id].flags & flag::FOLDER) {
    // A folder also has the classes counted below it, even when neither it nor an ancestor emits
    // them.
    if (const std::vector<FolderClassTotal>* totals = folder_totals(id)) {
      auto it = std::lower_bound(totals->begin(), totals->end(), class_number,
                                 [](const FolderClassTotal& t, uint16_t c) { return t.class_number < c; });
      if (it != totals->end() && it->class_number == class_number) return true;
    }
  }
  return lookup_class(nodes, id, class_number);
}

void ClassificationIndex::matches_of_node(const Snapshot& snapshot, NodeId id, std::vector<RuleMatch>& out) const {
  out.clear();
  if (id >= snapshot.node_count() || (snapshot.flags(id) & kUnclassifiable)) return;
  std::span<const NodeRecord> nodes = snapshot.nodes();
  NodeId n = id;
  for (size_t steps = 0; steps <= nodes.size(); ++steps) {
    if (uint32_t e = entry_of(n)) {
      for (uint16_t r : entries_->rule_list(e)) {
        const Rule& rule = rules_->rules()[r];
        // Rules of the node itself count whatever their scope; an ancestor's rule reaches down
        // only with subtree scope.
        if (n == id || rule.emit.scope == Scope::subtree) out.push_back(RuleMatch{&rule, r, n});
      }
    }
    NodeId parent = nodes[n].parent;
    if (parent == n || parent >= nodes.size()) break;
    n = parent;
  }
  // The lowest evidence value comes first, then the node's own rules, then the lower rule number.
  // Stability keeps the same rule inherited from several ancestors nearest first, as the walk
  // found it.
  std::stable_sort(out.begin(), out.end(), [id](const RuleMatch& a, const RuleMatch& b) {
    if (a.rule->evidence != b.rule->evidence) return a.rule->evidence < b.rule->evidence;
    bool a_own = a.source == id, b_own = b.source == id;
    if (a_own != b_own) return a_own;
    return a.rule_number < b.rule_number;
  });
}

std::vector<std::string_view> ClassificationIndex::matches_of_node(const Snapshot& snapshot, NodeId id) const {
  std::vector<RuleMatch> matches;
  matches_of_node(snapshot, id, matches);
  std::vector<std::string_view> ids;
  ids.reserve(matches.size());
  for (const RuleMatch& m : matches) ids.push_back(m.rule->id);
  return ids;
}

std::optional<FolderClassTotal> ClassificationIndex::folder_total(NodeId folder, uint16_t class_number) const {
  const std::vector<FolderClassTotal>* totals = folder_totals(folder);
  if (!totals) return std::nullopt;
  // The binary search relies on totals being sorted by class number, the order in which IndexDraft
  // builds them.
  auto it = std::lower_bound(totals->begin(), totals->end(), class_number,
                             [](const FolderClassTotal& t, uint16_t c) { return t.class_number < c; });
  if (it == totals->end() || it->class_number != class_number) return std::nullopt;
  return *it;
}

// Concurrent first callers wait for a single computation. The map stays empty when there are no
// pages or the root has no totals.
const ClassTotals& ClassificationIndex::class_totals() const {
  std::call_once(class_totals_once_, [this] {
    if (!pages_.empty()) {
      if (const std::vector<FolderClassTotal>* root = folder_totals(kRootId)) {
        for (const FolderClassTotal& t : *root) {
          const std::string& key = t.class_number == kUnknownClassNumber ? std::string("unknown")
                                                                         : rules_->class_ids().at(t.class_number);
          class_totals_[key] = t.allocated;
        }
      }
    }
    class_totals_ready_.store(true, std::memory_order_release);
  });
  return class_totals_;
}

const std::shared_ptr<const IndexPage>& IndexPage::empty() {
  static const std::shared_ptr<const IndexPage> page = std::make_shared<const IndexPage>();
  return page;
}

// An estimate. A page shared with another index is counted in full by both.
size_t ClassificationIndex::heap_bytes() const {
  size_t n = pages_.capacity() * sizeof(Pages::value_type) + entries_->heap_bytes();
  for (const auto& p : pages_) {
    if (p == IndexPage::empty()) continue;  // shared by everyone
    n += sizeof(IndexPage) + 32;  // the page and its shared-ownership block
    n += p->folder_totals.capacity() * (sizeof(NodeId) + sizeof(std::vector<FolderClassTotal>) + 1);
    for (const auto& [folder, totals] : p->folder_totals) n += totals.capacity() * sizeof(FolderClassTotal) + 16;
  }
  if (pending_behaviors_) n += pending_behaviors_->capacity() * sizeof(NodeId);
  return n;
}

std::span<const std::string> ClassificationIndex::class_names() const { return rules_->class_ids(); }

// Ignores ancestors. The result is empty without an entry and also when none of the entry's rules
// emits a class.
std::optional<uint16_t> ClassificationIndex::own_class_number(NodeId id) const {
  uint32_t entry = entry_of(id);
  if (entry == 0) return std::nullopt;
  return entries_->primary_class(entry);
}

}  // namespace qv
