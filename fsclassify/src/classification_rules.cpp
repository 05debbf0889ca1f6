/*
 * Turns the text of a rule document into compiled predicates and the lookup tables that narrow
 * down which rules to evaluate. Compilation checks the document and each rule, compiles the
 * matches with one shared probe counter, then fills the tables, which refer to rules by their
 * document position. The queries afterwards only read: names go through cheap length and edge-byte
 * filters before a hash lookup, and a predicate runs only where the tables cannot settle the
 * answer. Snapshots without rules of this type fall back to one built-in set that is compiled on
 * first use.
 */
#include "fsclassify/classification_rules.hpp"

#include "fstree/snapshot.hpp"

#include <fmt/format.h>

#include <absl/container/flat_hash_set.h>
#include <absl/strings/string_view.h>

#include <algorithm>

#include "blake3_hex.hpp"
#include "fsclassify/builtin_rules.hpp"
#include "fsclassify/node_path_cache.hpp"
#include "fsclassify/predicate_evaluation.hpp"
#include "fsclassify/predicate_compiler.hpp"
#include "fsclassify/probe_key.hpp"
#include "fsutils/unicode.hpp"

namespace qv {
namespace {

// The limits on classes and rules keep their numbers within the uint16_t in which compile() stores
// them.
constexpr size_t kMaxClasses = 2048;
constexpr size_t kMaxRules = 4096;
constexpr uint64_t kMaxProbes = 16384;
constexpr std::string_view kSchema = "quorvan.classification/v1";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Folds A-Z only and leaves other bytes, non-ASCII ones included, as they are. Index keys and
// looked-up names must be folded alike, or a lookup misses.
std::string ascii_lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

bool has_wildcard(std::string_view glob) { return glob.find_first_of("[{*?") != std::string_view::npos; }

bool has_behavior(const Behavior& b) { return b.collapse || b.exclude_hash || b.browse_archive; }

// Maps a byte, after ASCII folding, to one of 64 bits by its low six bits. Different bytes can
// share a bit: 'a' (97) and '!' (33) both give bit 33. A clear bit therefore proves absence, while
// a set bit proves nothing.
uint64_t edge_bit(char c) {
  const char lowered = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  return uint64_t{1} << (static_cast<unsigned char>(lowered) & 63);
}

// An empty list counts as all literal.
bool all_literal(const std::vector<std::string>& globs) {
  return std::none_of(globs.begin(), globs.end(), [](const std::string& g) { return has_wildcard(g); });
}

// Whether the rule's Match can only hold for a folder whose own name, or
// one of whose children's names, is indexed for it: a `name` of literals
// only (indexed at depth 0), or an `entries` element whose paths are all
// literal, whose first components (indexed at depth 1) a child must carry.
// Both compare names byte for byte or under ASCII case folding, which the
// lowercased index covers.
bool needs_entry_name(const Match& m) {
  if (m.name && all_literal(m.name->glob)) return true;
  if (m.entries)
    for (const Entry& entry : *m.entries)
      if (all_literal(entry.path.glob)) return true;
  return false;
}

// The rule-level checks before its Match is compiled.
Status check_rule(const Rule& rule, const RuleDocument& document, absl::flat_hash_set<std::string_view>& seen_ids) {
  // The insert doubles as the duplicate test and runs only for a well-formed id. The set keeps
  // views of the ids, so the document must stay in place while it is in use.
  if (!is_dotted_identifier(rule.id) || !seen_ids.insert(rule.id).second)
    return fail(fmt::format("invalid or duplicate rule ID {}", rule.id));
  if (unicode::trim_white_space(rule.description).empty())
    return fail(fmt::format("rule {} has no description", rule.id));
  const Emit& emit = rule.emit;
  if (emit.classes.empty()) return fail(fmt::format("rule {} emits no classes", rule.id));
  for (size_t i = 0; i < emit.classes.size(); ++i) {
    const std::string& c = emit.classes[i];
    // The search covers only the classes before position i. For a, b, a it finds position 0 when i
    // is 2, so the repeat is refused; for the first class the range is empty.
    if (!document.classes.contains(c) || std::find(emit.classes.begin(), emit.classes.begin() + i, c) != emit.classes.begin() + i)
      return fail(fmt::format("unknown or duplicate class {} in {}", c, rule.id));
  }
  // The kind must stand in the rule's own Match. An absent kind compares unequal and is refused
  // too, even if a nested Match names directory.
  if ((emit.scope == Scope::subtree || emit.stop_descent || emit.behavior.collapse) && rule.match.kind != Kind::directory)
    return fail(fmt::format("subtree/bundle/boundary rule {} requires directory kind", rule.id));
  if (emit.behavior.browse_archive && rule.match.kind != Kind::file)
    return fail(fmt::format("archive browsing default requires file kind in {}", rule.id));
  return {};
}

// Compares against the room left instead of adding first, so the sum cannot wrap. It needs a to be
// at most the limit, which holds because the walk starts at 0 and passes on only results of this
// function.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  return b > ClassificationRules::kUnboundedLookahead - a ? ClassificationRules::kUnboundedLookahead : a + b;
}

// The most levels below the evaluated entry that a predicate inspects: the
// largest sum of `entries` path depths along any chain of nested
// predicates, unbounded through `ancestor` or a "**" path.
uint64_t lookahead_of(const Predicate& root) {
  // A predicate still to visit, with the sum on its own chain. An entries path of depth 2 whose
  // entry holds another of depth 1 gives 3; siblings do not add up, since the largest sum counts.
  struct Item {
    const Predicate* p;
    uint64_t below;  // levels reached by the enclosing entries predicates
  };
  uint64_t deepest = 0;
  std::vector<Item> pending{{&root, 0}};
  while (!pending.empty()) {
    Item item = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, item.below);
    const auto& node = item.p->node;
    if (std::holds_alternative<AncestorPredicate>(node)) return ClassificationRules::kUnboundedLookahead;
    if (const auto* e = std::get_if<EntriesPredicate>(&node)) {
      pending.push_back({e->entry.get(), saturating_add(item.below, e->path.depth())});
    } else if (const auto* parent = std::get_if<ParentPredicate>(&node)) {
      // A step up to the parent keeps the sum, so the result can exceed the levels really reached:
      // depth 2, then parent, then depth 1 counts 3 although the walk ends at level 2. It is an
      // upper bound.
      pending.push_back({parent->sub.get(), item.below});
    } else if (const auto* negated = std::get_if<NotPredicate>(&node)) {
      pending.push_back({negated->sub.get(), item.below});
    } else if (const auto* all = std::get_if<AllPredicate>(&node)) {
      for (const Predicate& p : all->items) pending.push_back({&p, item.below});
    } else if (const auto* any = std::get_if<AnyPredicate>(&node)) {
      for (const Predicate& p : any->items) pending.push_back({&p, item.below});
    }
  }
  return deepest;
}

}  // namespace

// The first failing check ends the compile, and the partly filled result is dropped with it. The
// tables are built while the document still owns its rules and classes, because the loops read
// them and the class numbers are keyed by views of its ids; both are moved out near the end.
Result<ClassificationRules> ClassificationRules::compile(std::string_view text) {
  std::string_view body = text;
  if (body.starts_with(kByteOrderMark)) body.remove_prefix(kByteOrderMark.size());
  auto read = read_rule_document(body);
  if (!read) return fail(Error("invalid classification YAML").with_cause(read.error().to_error()));
  RuleDocument& document = *read;

  if (document.schema != kSchema) return fail("unsupported classification schema");
  if (document.classes.empty() || document.classes.size() > kMaxClasses) return fail("expected 1..2048 classes");
  if (document.rules.empty() || document.rules.size() > kMaxRules) return fail("expected 1..4096 rules");
  for (const auto& [id, definition] : document.classes)
    if (!is_dotted_identifier(id) || unicode::trim_white_space(definition.label).empty())
      return fail(fmt::format("invalid class {}", id));

  ClassificationRules out;
  std::vector<std::string> probe_keys;
  // One counter runs through all the rules, so a probe index is unique in the whole set and not
  // just within its rule.
  uint64_t probe_counter = 0;
  absl::flat_hash_set<std::string_view> seen_ids;
  out.predicates_.reserve(document.rules.size());
  for (const Rule& rule : document.rules) {
    if (auto st = check_rule(rule, document, seen_ids); !st) return fail(std::move(st.error()));
    auto predicate = compile_match(rule.match, std::nullopt, 0, probe_counter);
    if (!predicate) return fail(Error(fmt::format("invalid rule {}", rule.id)).with_cause(std::move(predicate.error())));
    if (probe_counter > kMaxProbes) return fail("too many content predicates");
    // Position i of the key list must name the predicate with probe index i. Appending after each
    // rule keeps that, and the size check stops the program as soon as the two orders drift apart.
    collect_probe_keys(*predicate, probe_keys);
    if (probe_keys.size() != probe_counter) fatal("probe keys out of step with probe indexes");
    out.predicates_.push_back(std::move(*predicate));
  }

  // Class numbers follow the byte order of the ids, which is the map's order.
  absl::flat_hash_map<std::string_view, uint16_t> class_number;
  for (const auto& [id, definition] : document.classes) {
    // The size before the push is the number, so the first id gets 0 and class_ids_ maps the
    // number back to the id.
    class_number.emplace(id, static_cast<uint16_t>(out.class_ids_.size()));
    out.class_ids_.push_back(id);
  }
  out.rule_classes_.reserve(document.rules.size());
  for (const Rule& rule : document.rules) {
    std::vector<uint16_t>& numbers = out.rule_classes_.emplace_back();
    // The lookup cannot miss, as check_rule has already refused a rule that emits a class the
    // document does not define.
    for (const std::string& c : rule.emit.classes) numbers.push_back(class_number.at(c));
  }

  // Lookup indexes, from each rule's own Match keys only.
  for (size_t number = 0; number < document.rules.size(); ++number) {
    const Rule& rule = document.rules[number];
    const Match& m = rule.match;
    // Comes before the behavior test below, so a rule without any behavior is listed under its
    // extensions as well.
    if (m.extensions)
      for (const std::string& e : *m.extensions) out.extension_rules_[ascii_lowered(e)].push_back(number);
    if (!has_behavior(rule.emit.behavior)) continue;
    if (m.kind == Kind::file) {
      // Each other key of Match must be absent. A key added to Match belongs in this test too, or
      // a rule that uses it would pass as decided by the name alone.
      bool only_kind_and_name = m.name && !m.extensions && !m.platform && !m.at && !m.attributes && !m.entries &&
                                !m.parent && !m.ancestor && !m.facts && !m.content && !m.bytes && !m.all &&
                                !m.any && !m.not_;
      if (only_kind_and_name) out.name_only_file_rules_.push_back(number);
    } else if (m.kind == Kind::directory) {
      out.directory_behavior_rules_.push_back(number);
      // One folder rule that can hold without an indexed name is enough to clear the flag for the
      // whole set.
      if (!needs_entry_name(m)) out.behaviors_need_entry_names_ = false;
      auto index_name = [&](std::string_view name, uint64_t depth) {
        // Both tables grow together, so a length that passes admits_name_length is also a valid
        // index into the edges.
        if (out.entry_name_lengths_.size() <= name.size()) {
          out.entry_name_lengths_.resize(name.size() + 1, 0);
          out.entry_name_edges_.resize(name.size() + 1);
        }
        out.entry_name_lengths_[name.size()] = 1;
        if (!name.empty()) {
          // First and last bytes are collected separately per length. With "bin" and "obj"
          // indexed, "baj" passes the filter as well and is only turned away by the map lookup.
          out.entry_name_edges_[name.size()].first |= edge_bit(name.front());
          out.entry_name_edges_[name.size()].last |= edge_bit(name.back());
        }
        std::vector<EntryNameHit>& hits = out.entry_name_rules_[ascii_lowered(name)];
        EntryNameHit hit{static_cast<uint32_t>(number), depth};
        auto same = [&](const EntryNameHit& h) { return h.rule == hit.rule && h.depth == hit.depth; };
        // Paths "a/x" and "b/x" in one rule both give x at depth 2, which is listed once. The same
        // name at another depth is a separate hit.
        if (std::none_of(hits.begin(), hits.end(), same)) hits.push_back(hit);
      };
      if (m.name)
        for (const std::string& glob : m.name->glob)
          if (!has_wildcard(glob)) index_name(glob, 0);
      if (m.entries) {
        for (const Entry& entry : *m.entries) {
          for (const std::string& glob : entry.path.glob) {
            if (has_wildcard(glob)) continue;
            uint64_t depth = 0;
            size_t from = 0;
            for (;;) {
              // Indexes each component at its level below the folder: "a/b/c" gives a at 1, b at 2
              // and c at 3.
              size_t slash = glob.find('/', from);
              std::string_view component = std::string_view(glob).substr(from, slash == std::string::npos ? std::string::npos : slash - from);
              index_name(component, ++depth);
              if (slash == std::string::npos) break;
              from = slash + 1;
            }
          }
        }
      }
    }
  }

  // A rule without a kind goes into all three lists. The outer loop runs over the rule numbers, so
  // each list is ascending.
  for (size_t number = 0; number < document.rules.size(); ++number) {
    const Match& m = document.rules[number].match;
    if (m.extensions) continue;
    for (Kind k : {Kind::file, Kind::directory, Kind::symlink})
      if (!m.kind || *m.kind == k) out.rules_without_extensions_[k].push_back(static_cast<uint16_t>(number));
  }

  // Gathers the locations named at any nesting level. The visiting order does not matter, because
  // the names are sorted afterwards, which also brings duplicates together for unique().
  std::vector<const Predicate*> walk;
  for (const Predicate& p : out.predicates_) walk.push_back(&p);
  while (!walk.empty()) {
    const Predicate* p = walk.back();
    walk.pop_back();
    if (const auto* at = std::get_if<AtPredicate>(&p->node)) out.location_names_.push_back(at->location);
    else if (const auto* e = std::get_if<EntriesPredicate>(&p->node)) walk.push_back(e->entry.get());
    else if (const auto* parent = std::get_if<ParentPredicate>(&p->node)) walk.push_back(parent->sub.get());
    else if (const auto* ancestor = std::get_if<AncestorPredicate>(&p->node)) walk.push_back(ancestor->sub.get());
    else if (const auto* negated = std::get_if<NotPredicate>(&p->node)) walk.push_back(negated->sub.get());
    else if (const auto* all = std::get_if<AllPredicate>(&p->node))
      for (const Predicate& q : all->items) walk.push_back(&q);
    else if (const auto* any = std::get_if<AnyPredicate>(&p->node))
      for (const Predicate& q : any->items) walk.push_back(&q);
  }
  std::sort(out.location_names_.begin(), out.location_names_.end());
  out.location_names_.erase(std::unique(out.location_names_.begin(), out.location_names_.end()),
                            out.location_names_.end());

  out.probe_keys_ = std::make_shared<const std::vector<std::string>>(std::move(probe_keys));
  for (const Predicate& p : out.predicates_) out.lookahead_depth_ = std::max(out.lookahead_depth_, lookahead_of(p));
  // Hashes the text as given, including a byte-order mark that was cut off for reading, so the
  // same rules with and without the mark have different fingerprints.
  out.fingerprint_ = blake3_hex(text);
  out.rules_ = std::move(document.rules);
  out.classes_ = std::move(document.classes);
  // Reads rules_ and predicates_ of the result, so it has to follow the move of the rules.
  out.index_browse_rules();
  return out;
}

// The cast gives null when the snapshot has no rules or holds another implementation of the view;
// both cases use the built-in set.
std::shared_ptr<const ClassificationRules> active_classification_rules(const Snapshot& snapshot) {
  auto own = std::dynamic_pointer_cast<const ClassificationRules>(snapshot.classification().rules());
  return own ? own : ClassificationRules::built_in();
}

std::shared_ptr<const ClassificationRules> ClassificationRules::built_in() {
  // A function-local static: the first caller compiles, concurrent first
  // callers wait, later calls read the filled cell without locking.
  static const std::shared_ptr<const ClassificationRules> cell = [] {
    auto compiled = compile(DEFAULT_RULES_YAML);
    if (!compiled) fatal("valid built-in classification rules: " + compiled.error().display());
    return std::make_shared<const ClassificationRules>(std::move(*compiled));
  }();
  return cell;
}

// The returned span points into the index, not at the lowered copy of the name, and so lasts as
// long as this object is left unchanged.
std::span<const EntryNameHit> ClassificationRules::rules_for_entry_name(std::string_view name) const {
  if (!admits_name(name)) return {};
  // Admitted names are no longer than the longest rule name: lowered on
  // the stack, since this runs for every node after a scan.
  char lowered[64];
  // Names without capitals are looked up as they stand. One with capitals that exceeds the buffer
  // is folded into a heap string instead.
  bool has_upper = std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  if (has_upper && name.size() <= sizeof lowered) {
    for (size_t i = 0; i < name.size(); ++i) {
      const char c = name[i];
      lowered[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    name = std::string_view(lowered, name.size());
    has_upper = false;
  }
  auto it = has_upper ? entry_name_rules_.find(ascii_lowered(name))
                      : entry_name_rules_.find(absl::string_view(name.data(), name.size()));
  if (it == entry_name_rules_.end()) return {};
  return it->second;
}

bool ClassificationRules::admits_name_length(size_t length) const {
  return length < entry_name_lengths_.size() && entry_name_lengths_[length] == 1;
}

// A false answer is final, a true one still needs the map lookup. The empty name has no edge bytes
// to test, so it returns before front() and back().
bool ClassificationRules::admits_name(std::string_view name) const {
  if (!admits_name_length(name.size())) return false;
  if (name.empty()) return true;
  const EntryNameEdges& edges = entry_name_edges_[name.size()];
  return (edges.first & edge_bit(name.front())) && (edges.last & edge_bit(name.back()));
}

// Appends to out without clearing it, so hits of several names can be gathered in one vector.
void ClassificationRules::rules_for_entry_name(std::string_view name, std::vector<EntryNameHit>& out) const {
  std::span<const EntryNameHit> hits = rules_for_entry_name(name);
  out.insert(out.end(), hits.begin(), hits.end());
}

std::span<const uint16_t> ClassificationRules::rules_without_extensions(Kind kind) const {
  // Keeps the kind within the array, which has lists only up to symlink.
  if (kind > Kind::symlink) return {};
  return rules_without_extensions_[kind];
}

PredicateResult ClassificationRules::evaluate_name_only(size_t rule, std::string_view file_name) const {
  if (rule >= predicates_.size()) fatal("evaluate_name_only: rule number beyond the rules");
  return evaluate_predicate_name_only(predicates_[rule], file_name);
}

BehaviorFlags ClassificationRules::behavior_of_node(const Snapshot& snapshot, NodeId node) const {
  BehaviorFlags out;
  NodePathCache paths;
  const RuleNode view = node_for_rules(snapshot, node);
  for (size_t rule : directory_behavior_rules_) {
    // An unknown result is passed over like a no, so a flag is set only by a rule that surely
    // holds. The view and the path cache are shared by all the rules tested on this node.
    if (evaluate_predicate(predicates_[rule], snapshot, node, view, paths) != PredicateResult::yes) continue;
    const Behavior& b = rules_[rule].emit.behavior;
    out.collapse |= b.collapse;
    out.exclude_hash |= b.exclude_hash;
    out.browse_archive |= b.browse_archive;
  }
  return out;
}

// Files each archive-browsing rule under its extensions, or in the name list when it has none,
// together with the cheapest test that still decides it. A rule with both name and extensions
// keeps the full evaluation.
void ClassificationRules::index_browse_rules() {
  for (size_t number = 0; number < rules_.size(); ++number) {
    // A rule takes part when it is a file rule that looks at the name or
    // the extensions and at nothing that needs a snapshot or the content.
    const Rule& r = rules_[number];
    if (!r.emit.behavior.browse_archive) continue;
    const Match& m = r.match;
    if (m.kind != Kind::file || !(m.name || m.extensions)) continue;
    if (m.platform || m.at || m.attributes || m.entries || m.parent || m.ancestor || m.facts || m.content || m.bytes ||
        m.all || m.any || m.not_)
      continue;
    BrowseRule browse{static_cast<uint32_t>(number), 0, BrowseRule::Test::evaluate};
    // Without a name, the extension lookup that finds the rule has already proved it.
    if (!m.name) {
      browse.test = BrowseRule::Test::none;
    } else if (!m.extensions) {
      // Compiled as all(kind file, name): for a file the kind holds, so the
      // glob alone decides, without the general walk.
      const auto* all = std::get_if<AllPredicate>(&predicates_[number].node);
      if (all) {
        size_t globs = 0, kinds = 0;
        for (size_t i = 0; i < all->items.size(); ++i) {
          const auto& node = all->items[i].node;
          if (std::holds_alternative<NamePredicate>(node)) {
            ++globs;
            browse.item = static_cast<uint32_t>(i);
          } else if (const auto* kind = std::get_if<KindPredicate>(&node); kind && kind->kind == Kind::file) {
            ++kinds;
          }
        }
        // The glob may stand alone only if all other items are file kinds. For kind and name the
        // counts are 1 and 1 of 2 items, with the glob at item 1; a further predicate would break
        // the sum and keep the full evaluation.
        if (globs == 1 && globs + kinds == all->items.size()) browse.test = BrowseRule::Test::glob;
      }
    }
    if (!m.extensions) {
      browse_name_rules_.push_back(browse);
      continue;
    }
    for (const std::string& e : *m.extensions) {
      std::string lowered = ascii_lowered(e);
      // browse_archive_for_name copies suffixes of these lengths into a buffer of this size, so a
      // longer one must not get into the table.
      if (lowered.size() > kMaxBrowseExtensionBytes) fatal("browse extension longer than the compiler allows");
      auto length = std::find_if(browse_extension_lengths_.begin(), browse_extension_lengths_.end(),
                                 [&](const BrowseExtensionLength& l) { return l.bytes == lowered.size(); });
      if (length == browse_extension_lengths_.end())
        length = browse_extension_lengths_.insert(browse_extension_lengths_.end(),
                                                  BrowseExtensionLength{lowered.size(), {}});
      // Has to come before the next statement, which moves the text into the map key.
      if (!lowered.empty()) length->last_bytes.set(static_cast<uint8_t>(lowered.back()));
      std::vector<BrowseRule>& listed = browse_extension_rules_[std::move(lowered)];
      if (std::none_of(listed.begin(), listed.end(), [&](const BrowseRule& b) { return b.rule == browse.rule; }))
        listed.push_back(browse);
    }
  }
}

// The caller must already have matched the extension for a rule whose test is none. The
// unchecked-looking get chain relies on index_browse_rules choosing glob only for that exact
// shape; in the full evaluation unknown counts as no.
bool ClassificationRules::browse_rule_holds(const BrowseRule& rule, std::string_view name) const {
  switch (rule.test) {
    case BrowseRule::Test::none:
      return true;
    case BrowseRule::Test::glob:
      return std::get<NamePredicate>(std::get<AllPredicate>(predicates_[rule.rule].node).items[rule.item].node)
          .glob.is_match(name);
    case BrowseRule::Test::evaluate:
      break;
  }
  return evaluate_name_only(rule.rule, name) == PredicateResult::yes;
}

bool ClassificationRules::browse_archive_for_name(std::string_view name) const {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  // An extension suffix is the text after a dot that does not start the
  // name: per length an extension listed here has, whether one ends the
  // name. Its last byte rejects most names before any lookup.
  const uint8_t last = name.empty() ? 0 : static_cast<uint8_t>(lower(name.back()));
  for (const BrowseExtensionLength& length : browse_extension_lengths_) {
    const size_t n = length.bytes;
    // Needs the extension, its dot and at least one byte before it: with n = 3, "a.zip" has the
    // required 5 bytes and ".zip" does not. For "x.tar.gz" both "gz" and "tar.gz" can match, each
    // under its own length.
    if (name.size() < n + 2 || name[name.size() - n - 1] != '.') continue;
    if (n != 0 && !length.last_bytes.test(last)) continue;
    std::string_view tail = name.substr(name.size() - n);
    char lowered[kMaxBrowseExtensionBytes];
    std::transform(tail.begin(), tail.end(), lowered, lower);
    auto it = browse_extension_rules_.find(absl::string_view(lowered, n));
    if (it == browse_extension_rules_.end()) continue;
    for (const BrowseRule& rule : it->second)
      if (browse_rule_holds(rule, name)) return true;
  }
  // These rules have no extension to look up, so each one is tried on a name that no extension
  // rule accepted.
  for (const BrowseRule& rule : browse_name_rules_)
    if (browse_rule_holds(rule, name)) return true;
  return false;
}

// Registers only the way to reach the shared built-in set; the rules are compiled when something
// first asks for them.
void install_builtin_classification_rules() {
  set_builtin_rules_provider([]() -> std::shared_ptr<const ClassificationRulesView> {
    return ClassificationRules::built_in();
  });
}

}  // namespace qv
