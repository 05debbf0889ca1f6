#include "fsclassify/predicate_evaluation.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fsclassify/rule_node.hpp"
#include "evaluation/predicate_walks.hpp"

namespace qv {
namespace {

constexpr PredicateResult kNo = PredicateResult::no;
constexpr PredicateResult kUnknown = PredicateResult::unknown;
constexpr PredicateResult kYes = PredicateResult::yes;

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool starts_with_folded(std::string_view text, std::string_view prefix, bool folded) {
  if (text.size() < prefix.size()) return false;
  if (!folded) return text.substr(0, prefix.size()) == prefix;
  return ascii_eq_ignore_case(text.substr(0, prefix.size()), prefix);
}

bool equal_folded(std::string_view a, std::string_view b, bool folded) {
  return folded ? ascii_eq_ignore_case(a, b) : a == b;
}

bool is_leaf(PredicateType t) {
  switch (t) {
    case PredicateType::not_:
    case PredicateType::parent:
    case PredicateType::ancestor:
    case PredicateType::all:
    case PredicateType::any:
    case PredicateType::entries:
      return false;
    default:
      return true;
  }
}

// ---- Leaf predicates -------------------------------------------------------

PredicateResult eval_at(const AtPredicate& at, const Snapshot& s, NodeId id, const RuleNode& node,
                        NodePathCache& paths) {
  const ClassificationContext& context = s.classification_context();
  auto location = context.locations.find(at.location);
  if (location == context.locations.end()) return kUnknown;
  const bool folded = context.platform == static_cast<uint8_t>(Platform::windows);

  // Recorded paths as folders: separators as '/', no trailing '/'.
  std::vector<std::string> roots;
  roots.reserve(location->second.size());
  for (const std::string& recorded : location->second) {
    std::string root = recorded;
    std::replace(root.begin(), root.end(), '\\', '/');
    while (!root.empty() && root.back() == '/') root.pop_back();
    roots.push_back(std::move(root));
  }

  // The location itself only: its last component must be the node's name.
  const auto& literals = at.path.literals();
  if (literals && std::all_of(literals->begin(), literals->end(), [](const std::string& g) { return g == "."; })) {
    bool named = false;
    for (const std::string& root : roots) {
      size_t cut = root.rfind('/');
      std::string_view last = cut == std::string::npos ? std::string_view(root) : std::string_view(root).substr(cut + 1);
      if (equal_folded(node.name, last, folded)) {
        named = true;
        break;
      }
    }
    if (!named) return kNo;
  }

  const std::string& path = paths.path_of(s, id);
  for (const std::string& root : roots) {
    if (!starts_with_folded(path, root, folded)) continue;
    std::string_view relative;
    if (path.size() == root.size()) {
      relative = ".";
    } else if (path[root.size()] == '/') {
      relative = std::string_view(path).substr(root.size() + 1);
    } else {
      continue;
    }
    if (at.path.is_match(relative)) return kYes;
  }
  return kNo;
}

PredicateResult eval_attribute(const AttributePredicate& a, const Snapshot& s, NodeId id) {
  const ClassificationObservation* o = valid_observation(s, id);
  if (!o || o->facts.empty()) return kUnknown;
  auto it = o->facts.find(a.name);
  if (it == o->facts.end()) return kUnknown;
  const bool* value = std::get_if<bool>(&it->second.value);
  if (!value) return kUnknown;
  return *value ? kYes : kNo;
}

PredicateResult eval_fact(const FactPredicate& f, const Snapshot& s, NodeId id) {
  const ClassificationObservation* o = valid_observation(s, id);
  if (!o || o->facts.empty()) return kUnknown;
  auto it = o->facts.find(f.key);
  if (it == o->facts.end()) return kUnknown;
  // Both sides hold the same three forms in the same order.
  const auto& stored = it->second.value;
  const auto& wanted = f.equals.value;
  if (stored.index() != wanted.index()) return kNo;
  bool equal = false;
  if (stored.index() == 0) equal = std::get<0>(stored) == std::get<0>(wanted);
  if (stored.index() == 1) equal = std::get<1>(stored) == std::get<1>(wanted);
  if (stored.index() == 2) equal = std::get<2>(stored) == std::get<2>(wanted);
  return equal ? kYes : kNo;
}

PredicateResult eval_content(const ContentPredicate& c, const Snapshot& s, NodeId id, const RuleNode& node) {
  if (auto stored = stored_probe_result(s, id, c.probe_index)) return *stored;
  if (!node.size) return kUnknown;
  // Whatever the region, a non-empty window has not been read yet.
  if (std::min<uint64_t>(c.window, *node.size) != 0) return kUnknown;
  if (c.prefix && !c.prefix->empty()) return kNo;
  if (!c.regex) return kYes;
  return RE2::PartialMatch(std::string_view(), *c.regex) ? kYes : kNo;
}

PredicateResult eval_bytes(const BytesPredicate& b, const Snapshot& s, NodeId id, const RuleNode& node) {
  if (auto stored = stored_probe_result(s, id, b.probe_index)) return *stored;
  if (!node.size) return kUnknown;
  const uint64_t size = *node.size;
  uint64_t start = 0;
  if (b.offset < 0) {
    // The compiler refuses the smallest value, so the negation fits.
    uint64_t back = static_cast<uint64_t>(-b.offset);
    if (size < back) return kNo;
    start = size - back;
  } else {
    start = static_cast<uint64_t>(b.offset);
  }
  uint64_t available = start >= size ? 0 : std::min<uint64_t>(b.window, size - start);
  return available >= b.pattern.size() ? kUnknown : kNo;
}

PredicateResult eval_leaf(const Predicate& p, const Snapshot& s, NodeId id, const RuleNode& node,
                          NodePathCache& paths) {
  switch (p.type()) {
    case PredicateType::kind:
      return std::get<KindPredicate>(p.node).kind == node.kind ? kYes : kNo;
    case PredicateType::name:
      return std::get<NamePredicate>(p.node).glob.is_match(node.name) ? kYes : kNo;
    case PredicateType::extensions:
      return name_has_extension(node.name, std::get<ExtensionsPredicate>(p.node).suffixes) ? kYes : kNo;
    case PredicateType::platform: {
      uint8_t platform = s.classification_context().platform;
      if (platform == ClassificationContext::kNoPlatform) return kUnknown;
      return platform == static_cast<uint8_t>(std::get<PlatformPredicate>(p.node).platform) ? kYes : kNo;
    }
    case PredicateType::at:
      return eval_at(std::get<AtPredicate>(p.node), s, id, node, paths);
    case PredicateType::attributes:
      return eval_attribute(std::get<AttributePredicate>(p.node), s, id);
    case PredicateType::facts:
      return eval_fact(std::get<FactPredicate>(p.node), s, id);
    case PredicateType::content:
      return eval_content(std::get<ContentPredicate>(p.node), s, id, node);
    case PredicateType::bytes:
      return eval_bytes(std::get<BytesPredicate>(p.node), s, id, node);
    default:
      fatal("eval_leaf: not a leaf predicate");
  }
}

// ---- The evaluation machine -------------------------------------------------
//
// Every predicate under evaluation is a frame. A frame either finishes with
// a result or asks for a sub-predicate to be evaluated on some node; the
// sub-result is handed back to it when that frame finishes. `entries`
// frames keep their walk below the folder on a shared stack of walk items
// (and the relative paths of glob walks in a shared text arena); a frame
// only ever adds above what its ancestors hold, so finishing a frame cuts
// both back to where it began.

struct WalkItem {
  NodeId folder = 0;
  // Literal paths: byte offset of the component still to match. Glob
  // paths: the folder's depth below the node under test.
  uint32_t level = 0;
  uint32_t next_child = 0;  // position in the folder's children list
  uint32_t prefix_begin = 0;  // glob paths: the folder's relative path in the arena
  uint32_t prefix_length = 0;
  bool listing_checked = false;
};

struct Frame {
  const Predicate* p = nullptr;
  NodeId node = 0;
  RuleNode view;        // of `node`, once started
  bool has_view = false;
  NodeId cursor = 0;    // ancestor: the ancestor under test
  uint64_t steps = 0;   // ancestor: parent steps taken
  uint32_t index = 0;   // all/any: next item; entries: next literal (or 1 once a glob walk began)
  bool started = false;
  bool unknown = false;
  size_t walk_base = 0;
  size_t text_base = 0;
};

struct Action {
  bool done = false;
  PredicateResult result = kNo;
  const Predicate* sub = nullptr;  // when not done: evaluate this…
  NodeId node = 0;                 // …on this node
};

Action finish(PredicateResult r) { return Action{true, r, nullptr, 0}; }
Action ask(const Predicate* sub, NodeId node) { return Action{false, kNo, sub, node}; }

class Machine {
 public:
  // Evaluates `root` on the node. For an all/any root, `first_item` and
  // `unknown` say how far its leading leaves were already decided.
  PredicateResult run(const Snapshot& s, NodePathCache& paths, const Predicate& root, NodeId node,
                      const RuleNode& view, uint32_t first_item = 0, bool unknown = false) {
    busy_ = true;
    s_ = &s;
    paths_ = &paths;
    PredicateResult r = run(root, node, view, first_item, unknown);
    busy_ = false;
    return r;
  }
  bool busy() const { return busy_; }

 private:
  PredicateResult run(const Predicate& root, NodeId node, const RuleNode& view, uint32_t first_item, bool unknown) {
    frames_.clear();
    walk_.clear();
    arena_.clear();
    push(&root, node);
    Frame& top = frames_.back();
    top.view = view;
    top.has_view = true;
    bool resume_items = first_item != 0;
    if (resume_items) {
      top.started = true;
      top.index = first_item;
      top.unknown = unknown;
    }
    // The result of the frame that finished last, for the frame below it.
    PredicateResult handed = kNo;
    for (;;) {
      Action a = resume_items ? continue_items(frames_.back()) : step(frames_.size() - 1, handed);
      resume_items = false;
      if (!a.done) {
        push(a.sub, a.node);
        continue;
      }
      walk_.resize(frames_.back().walk_base);
      arena_.resize(frames_.back().text_base);
      frames_.pop_back();
      if (frames_.empty()) return a.result;
      handed = a.result;
    }
  }

  void push(const Predicate* p, NodeId node) {
    Frame f;
    f.p = p;
    f.node = node;
    f.walk_base = walk_.size();
    f.text_base = arena_.size();
    // A sub-predicate of the same node reuses its view.
    if (!frames_.empty() && frames_.back().node == node && frames_.back().has_view) {
      f.view = frames_.back().view;
      f.has_view = true;
    }
    frames_.push_back(f);
  }

  Action step(size_t at, PredicateResult handed) {
    Frame& f = frames_[at];
    const Predicate& p = *f.p;
    if (!f.started) {
      f.started = true;
      if (!f.has_view) {
        f.view = node_for_rules(*s_, f.node);
        f.has_view = true;
      }
      if (!f.view.exists) return finish(kNo);
      if (is_leaf(p.type())) return finish(eval_leaf(p, *s_, f.node, f.view, *paths_));
      return start(f, f.view);
    }
    return resume(f, handed);
  }

  // Goes through the items of an all/any from f.index: leaves are decided
  // here on the frame's own view, the first other item is asked for.
  Action continue_items(Frame& f) {
    const bool is_all = f.p->type() == PredicateType::all;
    const auto& items = is_all ? std::get<AllPredicate>(f.p->node).items : std::get<AnyPredicate>(f.p->node).items;
    const PredicateResult deciding = is_all ? kNo : kYes;
    while (f.index < items.size()) {
      const Predicate& item = items[f.index++];
      if (!is_leaf(item.type())) return ask(&item, f.node);
      PredicateResult r = eval_leaf(item, *s_, f.node, f.view, *paths_);
      if (r == deciding) return finish(deciding);
      if (r == kUnknown) f.unknown = true;
    }
    return finish(f.unknown ? kUnknown : negate(deciding));
  }

  Action start(Frame& f, const RuleNode& node) {
    const Predicate& p = *f.p;
    switch (p.type()) {
      case PredicateType::not_: {
        const Predicate& sub = *std::get<NotPredicate>(p.node).sub;
        if (is_leaf(sub.type())) return finish(negate(eval_leaf(sub, *s_, f.node, f.view, *paths_)));
        return ask(&sub, f.node);
      }
      case PredicateType::parent:
        if (!node.has_parent) return finish(kUnknown);
        return ask(std::get<ParentPredicate>(p.node).sub.get(), node.parent);
      case PredicateType::ancestor:
        if (!node.has_parent) return finish(kUnknown);
        f.cursor = node.parent;
        return ask(std::get<AncestorPredicate>(p.node).sub.get(), f.cursor);
      case PredicateType::all:
      case PredicateType::any:
        return continue_items(f);
      case PredicateType::entries:
        if (node.kind != Kind::directory) return finish(kNo);
        return continue_entries(f);
      default:
        fatal("evaluate_predicate: leaf predicate in start");
    }
  }

  Action resume(Frame& f, PredicateResult r) {
    const Predicate& p = *f.p;
    switch (p.type()) {
      case PredicateType::not_:
        return finish(negate(r));
      case PredicateType::parent:
        return finish(r);
      case PredicateType::ancestor: {
        if (r == kYes) return finish(kYes);
        const NodeId a = f.cursor;
        // The walk ends at the root, at a removed ancestor, and after as
        // many steps as there are nodes (a broken parent chain).
        if (a >= s_->node_count() || is_removed(s_->flags(a))) return finish(kUnknown);
        NodeId up = s_->node(a).parent;
        if (up == a || ++f.steps >= s_->node_count()) return finish(kUnknown);
        f.cursor = up;
        return ask(std::get<AncestorPredicate>(p.node).sub.get(), up);
      }
      case PredicateType::all:
        if (r == kNo) return finish(kNo);
        if (r == kUnknown) f.unknown = true;
        return continue_items(f);
      case PredicateType::any:
        if (r == kYes) return finish(kYes);
        if (r == kUnknown) f.unknown = true;
        return continue_items(f);
      case PredicateType::entries:
        if (r == kYes) return finish(kYes);
        if (r == kUnknown) f.unknown = true;
        return continue_entries(f);
      default:
        fatal("evaluate_predicate: leaf predicate resumed");
    }
  }

  bool is_directory(NodeId id) const {
    uint32_t flags = s_->flags(id);
    return (flags & flag::FOLDER) && !(flags & flag::SYMLINK);
  }

  // Goes on with an `entries` walk until the entry's match must be asked
  // of a child or the walk is over.
  Action continue_entries(Frame& f) {
    const auto& e = std::get<EntriesPredicate>(f.p->node);
    return e.path.literals() ? continue_literal(f, e) : continue_glob(f, e);
  }

  // Literal paths: one path after another, each followed component by
  // component through the children whose names equal it.
  Action continue_literal(Frame& f, const EntriesPredicate& e) {
    const auto& literals = *e.path.literals();
    const bool folded = e.path.case_mode() == Case::ascii_insensitive;
    for (;;) {
      if (walk_.size() == f.walk_base) {
        if (f.index == literals.size()) return finish(f.unknown ? kUnknown : kNo);
        ++f.index;
        walk_.push_back(WalkItem{f.node, 0, 0, 0, 0, false});
      }
      const std::string& literal = literals[f.index - 1];
      const size_t top = walk_.size() - 1;
      WalkItem item = walk_[top];
      if (!item.listing_checked) {
        walk_[top].listing_checked = true;
        if (!listing_complete(*s_, item.folder)) f.unknown = true;
      }
      size_t slash = literal.find('/', item.level);
      std::string_view head = std::string_view(literal).substr(
          item.level, slash == std::string::npos ? std::string::npos : slash - item.level);
      std::span<const NodeId> children = s_->children(item.folder);
      bool descended = false;
      while (walk_[top].next_child < children.size()) {
        NodeId child = children[walk_[top].next_child++];
        if (is_removed(s_->flags(child))) continue;
        if (!equal_folded(s_->node_name_bytes(child), head, folded)) continue;
        if (slash == std::string::npos) return ask(e.entry.get(), child);
        if (is_directory(child)) {
          walk_.push_back(WalkItem{child, static_cast<uint32_t>(slash + 1), 0, 0, 0, false});
          descended = true;
          break;
        }
      }
      if (!descended) walk_.resize(top);
    }
  }

  // Glob paths: depth first below the node, no deeper than the glob.
  Action continue_glob(Frame& f, const EntriesPredicate& e) {
    if (f.index == 0) {
      f.index = 1;
      walk_.push_back(WalkItem{f.node, 0, 0, 0, 0, false});
    }
    const uint64_t depth_limit = e.path.depth();
    while (walk_.size() > f.walk_base) {
      const size_t top = walk_.size() - 1;
      const WalkItem item = walk_[top];
      if (!item.listing_checked) {
        walk_[top].listing_checked = true;
        if (!listing_complete(*s_, item.folder)) f.unknown = true;
      }
      std::span<const NodeId> children = s_->children(item.folder);
      if (walk_[top].next_child >= children.size()) {
        walk_.resize(top);
        continue;
      }
      NodeId child = children[walk_[top].next_child++];
      if (is_removed(s_->flags(child))) continue;
      std::string_view name = s_->node_name_bytes(child);
      std::string_view relative = name;
      if (item.prefix_length != 0) {
        scratch_.assign(arena_, item.prefix_begin, item.prefix_length);
        scratch_.push_back('/');
        scratch_.append(name);
        relative = scratch_;
      }
      const bool matches = e.path.is_match(relative);
      if (is_directory(child) && item.level + 1 < depth_limit && (item.level > 0 || e.path.may_match_below(name))) {
        WalkItem below{child, item.level + 1, 0, static_cast<uint32_t>(arena_.size()),
                       static_cast<uint32_t>(relative.size()), false};
        arena_.append(relative);
        walk_.push_back(below);
      }
      if (matches) return ask(e.entry.get(), child);
    }
    return finish(f.unknown ? kUnknown : kNo);
  }

  const Snapshot* s_ = nullptr;
  NodePathCache* paths_ = nullptr;
  bool busy_ = false;
  std::vector<Frame> frames_;
  std::vector<WalkItem> walk_;
  std::string arena_;
  std::string scratch_;
};

// A leaf, or an all, any or not directly over leaves (signature rules
// list their byte patterns so), on the node itself; none for anything
// deeper, which needs the machine.
std::optional<PredicateResult> evaluate_shallow(const Predicate& p, const Snapshot& s, NodeId id, const RuleNode& view,
                                                NodePathCache& paths) {
  if (is_leaf(p.type())) return eval_leaf(p, s, id, view, paths);
  if (const auto* n = std::get_if<NotPredicate>(&p.node)) {
    if (!is_leaf(n->sub->type())) return std::nullopt;
    return negate(eval_leaf(*n->sub, s, id, view, paths));
  }
  const bool is_all = p.type() == PredicateType::all;
  if (!is_all && p.type() != PredicateType::any) return std::nullopt;
  const auto& items = is_all ? std::get<AllPredicate>(p.node).items : std::get<AnyPredicate>(p.node).items;
  for (const Predicate& item : items)
    if (!is_leaf(item.type())) return std::nullopt;
  const PredicateResult deciding = is_all ? kNo : kYes;
  bool unknown = false;
  for (const Predicate& item : items) {
    PredicateResult r = eval_leaf(item, s, id, view, paths);
    if (r == deciding) return deciding;
    if (r == kUnknown) unknown = true;
  }
  return unknown ? kUnknown : negate(deciding);
}

}  // namespace

bool name_has_extension(std::string_view name, const std::vector<std::string>& suffixes) {
  for (const std::string& suffix : suffixes) {
    if (suffix.size() >= name.size()) continue;
    std::string_view tail = name.substr(name.size() - suffix.size());
    bool equal = true;
    for (size_t i = 0; i < tail.size() && equal; ++i) equal = fold(tail[i]) == suffix[i];
    if (equal) return true;
  }
  return false;
}

PredicateResult evaluate_predicate(const Predicate& predicate, const Snapshot& snapshot, NodeId node,
                                   NodePathCache& paths) {
  return evaluate_predicate(predicate, snapshot, node, node_for_rules(snapshot, node), paths);
}

PredicateResult evaluate_predicate(const Predicate& predicate, const Snapshot& snapshot, NodeId node,
                                   const RuleNode& view, NodePathCache& paths) {
  if (!view.exists) return kNo;
  if (is_leaf(predicate.type())) return eval_leaf(predicate, snapshot, node, view, paths);
  // The common compiled form, an `all` whose leading items are leaves (kind
  // and name first) or lists of leaves: decided here while they are; the
  // machine takes over at the first other item.
  uint32_t first_item = 0;
  bool unknown = false;
  if (const auto* all = std::get_if<AllPredicate>(&predicate.node)) {
    for (; first_item < all->items.size(); ++first_item) {
      std::optional<PredicateResult> r = evaluate_shallow(all->items[first_item], snapshot, node, view, paths);
      if (!r) break;
      if (*r == kNo) return kNo;
      if (*r == kUnknown) unknown = true;
    }
    if (first_item == all->items.size()) return unknown ? kUnknown : kYes;
  }
  // One machine per thread, kept for its grown stacks, so that an evaluation
  // allocates nothing once they have grown.
  thread_local Machine machine;
  if (machine.busy()) fatal("evaluate_predicate: re-entered on one thread");
  return machine.run(snapshot, paths, predicate, node, view, first_item, unknown);
}

PredicateResult evaluate_file_name_part(const Predicate& predicate, std::string_view file_name) {
  switch (predicate.type()) {
    case PredicateType::kind:
      return std::get<KindPredicate>(predicate.node).kind == Kind::file ? kYes : kNo;
    case PredicateType::name:
      return std::get<NamePredicate>(predicate.node).glob.is_match(file_name) ? kYes : kNo;
    case PredicateType::extensions:
      return name_has_extension(file_name, std::get<ExtensionsPredicate>(predicate.node).suffixes) ? kYes : kNo;
    case PredicateType::entries:
      return kNo;
    default:
      return kUnknown;
  }
}

PredicateResult evaluate_predicate_name_only(const Predicate& predicate, std::string_view file_name) {
  return walks::combine_results(predicate,
                                [&](const Predicate& p) { return evaluate_file_name_part(p, file_name); });
}

}  // namespace qv
