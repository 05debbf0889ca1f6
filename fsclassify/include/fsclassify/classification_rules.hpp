#pragma once
// The compiled classification rule set: the validated rules of one rule
// document, a compiled predicate per rule, the class list with its 16-bit
// class numbers, the lookup indexes that let per-entry questions skip most
// rules, the content probe keys, the lookahead depth for incremental
// reclassification and the document's BLAKE3 fingerprint.
//
// A value is built once by compile() and never changed; every user (the
// scanner and snapshot updates, classification passes, content
// identification, readers of stored observations) shares it read-only
// through a shared_ptr, from any number of threads without locking.
//
// Rule numbers are positions in the document (below 4096), class numbers
// positions in the byte-ordered class ids (below 2048, so never the 0xFFFF
// that stands for an unknown class), probe indexes positions in
// probe_keys(). They mean nothing for another rule set; stored data names
// probes by their keys instead.

#include <bitset>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "fsclassify/predicate.hpp"
#include "fsclassify/predicate_result.hpp"
#include "fsclassify/rule.hpp"
#include "fsclassify/rule_document.hpp"
#include "fstree/classification_state.hpp"
#include "fsutils/error.hpp"

namespace qv {

class ClassificationRules final : public ClassificationRulesView {
 public:
  static constexpr uint64_t kUnboundedLookahead = std::numeric_limits<uint64_t>::max();

  using ExtensionRules = absl::flat_hash_map<std::string, std::vector<size_t>>;
  using EntryNameRules = absl::flat_hash_map<std::string, std::vector<EntryNameHit>>;

  // Reads, checks and compiles a rule document (UTF-8; a leading byte-order
  // mark is dropped for reading but counts for the fingerprint). Pure: reads
  // nothing but `text`, keeps no state. Failures, first failing check only:
  //   "invalid classification YAML" (cause: the reader's error)
  //   "unsupported classification schema"
  //   "expected 1..2048 classes", "expected 1..4096 rules"
  //   "invalid class <id>" (the first bad class in id order)
  //   then rule by rule in document order:
  //   "invalid or duplicate rule ID <id>", "rule <id> has no description",
  //   "rule <id> emits no classes", "unknown or duplicate class <class> in <id>",
  //   "subtree/bundle/boundary rule <id> requires directory kind",
  //   "archive browsing default requires file kind in <id>",
  //   "invalid rule <id>" (cause: the predicate compiler's message),
  //   "too many content predicates" (more than 16384 content and bytes
  //   predicates once a rule's are counted).
  static Result<ClassificationRules> compile(std::string_view text);

  // The built-in rule set, compiled from DEFAULT_RULES_YAML by the first
  // caller (concurrent first callers wait for that one compile); every call
  // returns a handle to the same value. A compile failure stops the program.
  static std::shared_ptr<const ClassificationRules> built_in();

  ClassificationRules(ClassificationRules&&) noexcept = default;
  ClassificationRules& operator=(ClassificationRules&&) noexcept = default;

  // BLAKE3-256 of the document text exactly as given, 64 lowercase hex digits.
  const std::string& fingerprint() const { return fingerprint_; }
  // Document order; the position is the rule number.
  const std::vector<Rule>& rules() const { return rules_; }
  // The compiled match of each rule, at the rule's position.
  const std::vector<Predicate>& predicates() const { return predicates_; }
  // Ascending byte order; the position is the class number.
  const std::vector<std::string>& class_ids() const { return class_ids_; }
  // Per rule, the class numbers of its emitted classes in emit order.
  const std::vector<std::vector<uint16_t>>& rule_classes() const { return rule_classes_; }
  // File rules with a behaviour whose Match has only `kind` and `name`.
  const std::vector<size_t>& name_only_file_rules() const { return name_only_file_rules_; }
  // Indexed by byte length: 1 where entry_name_rules() holds a name that long.
  const std::vector<uint8_t>& entry_name_lengths() const { return entry_name_lengths_; }
  // Directory rules with a behaviour, ascending.
  const std::vector<size_t>& directory_behavior_rules() const { return directory_behavior_rules_; }
  // ASCII-lowercased extension to the rules listing it (once per listing).
  const ExtensionRules& extension_rules() const { return extension_rules_; }
  // ASCII-lowercased literal name from a directory behaviour rule to its
  // distinct (rule, depth) pairs in the order first met: depth 0 for the
  // rule's own `name`, k for the k-th component of an `entries` path.
  const EntryNameRules& entry_name_rules() const { return entry_name_rules_; }
  // The key of every content and bytes predicate, in probe-index order.
  const std::shared_ptr<const std::vector<std::string>>& probe_keys() const { return probe_keys_; }
  const std::map<std::string, ClassDefinition, std::less<>>& classes() const { return classes_; }
  // The most levels below an evaluated entry that any rule inspects through
  // `entries`; kUnboundedLookahead when unbounded (a `**` path, `ancestor`).
  uint64_t lookahead_depth() const { return lookahead_depth_; }

  // The (rule, depth) pairs registered for an entry name, compared after
  // ASCII lowercasing; names of a length no indexed name has are rejected
  // before any copy or hashing.
  std::span<const EntryNameHit> rules_for_entry_name(std::string_view name) const;

  // Every location name some rule's `at` asks for, ascending, once each.
  const std::vector<std::string>& location_names() const { return location_names_; }

  // The rules a node of this kind is evaluated against besides those its
  // extensions select: every rule whose Match has no `extensions` key and
  // whose `kind` is absent or this kind, ascending. Empty for `other`.
  std::span<const uint16_t> rules_without_extensions(Kind kind) const;

  // The name-only result of rule `rule`'s predicate for a file called
  // `file_name` (see evaluate_predicate_name_only). A rule number beyond
  // the rules is fatal.
  PredicateResult evaluate_name_only(size_t rule, std::string_view file_name) const;

  // Whether this rule set switches archive browsing on for a new file of
  // this name, judged by its rules that look only at the name and the
  // extensions (see default_browse_archive). Any thread.
  bool browse_archive_for_name(std::string_view file_name) const;

  // ClassificationRulesView, for the snapshot tree.
  bool admits_name_length(size_t length) const override;
  bool admits_name(std::string_view name) const override;
  bool behaviors_need_entry_names() const override { return behaviors_need_entry_names_; }
  void rules_for_entry_name(std::string_view name, std::vector<EntryNameHit>& out) const override;
  // The OR of the behaviours of the directory behaviour rules that hold
  // (yes) for the node; unknown and no add nothing. Needs read access to
  // the snapshot; evaluates each such rule once.
  BehaviorFlags behavior_of_node(const Snapshot& snapshot, NodeId node) const override;
  bool browse_archive_by_default(std::string_view file_name) const override {
    return browse_archive_for_name(file_name);
  }
  std::shared_ptr<const std::vector<std::string>> active_probe_keys() const override { return probe_keys_; }
  std::string_view rules_fingerprint() const override { return fingerprint_; }

 private:
  ClassificationRules() = default;

  // The compiler refuses longer extensions.
  static constexpr size_t kMaxBrowseExtensionBytes = 64;
  // A rule that switches archive browsing on by name (see
  // browse_archive_for_name), and how its name part is answered.
  struct BrowseRule {
    enum class Test : uint8_t {
      none,      // listed under an extension and names nothing: counts at once
      glob,      // `kind` and `name` only: the glob at item `item` of its `all` decides
      evaluate,  // anything else: the rule's name-only evaluation decides
    };
    uint32_t rule = 0;
    uint32_t item = 0;
    Test test = Test::evaluate;
  };
  // Precomputes the browse_* members below from the rules.
  void index_browse_rules();
  bool browse_rule_holds(const BrowseRule& rule, std::string_view file_name) const;

  std::string fingerprint_;
  std::vector<Rule> rules_;
  std::vector<Predicate> predicates_;
  std::vector<std::string> class_ids_;
  std::vector<std::vector<uint16_t>> rule_classes_;
  std::vector<size_t> name_only_file_rules_;
  std::vector<uint8_t> entry_name_lengths_;
  // Per length of entry_name_lengths_, the first and the last bytes
  // (ASCII-lowercased, modulo 64) of the indexed names of that length: a
  // scan asks for every name it adds, and most names of an indexed length
  // are turned away by these two bits without hashing.
  struct EntryNameEdges {
    uint64_t first = 0, last = 0;
  };
  std::vector<EntryNameEdges> entry_name_edges_;
  // Every directory behaviour rule needs a literal name or a literal
  // first path component of one of its `entries` (see
  // behaviors_need_entry_names).
  bool behaviors_need_entry_names_ = true;
  std::vector<size_t> directory_behavior_rules_;
  ExtensionRules extension_rules_;
  EntryNameRules entry_name_rules_;
  std::shared_ptr<const std::vector<std::string>> probe_keys_;
  std::map<std::string, ClassDefinition, std::less<>> classes_;
  uint64_t lookahead_depth_ = 0;
  std::vector<std::string> location_names_;
  // Per Kind value file, directory, symlink (see rules_without_extensions).
  std::vector<uint16_t> rules_without_extensions_[3];
  // browse_archive_for_name runs for every file a scan lists, and most
  // names end in no extension a browsing rule lists: the suffixes worth a
  // lookup are found by the lengths of those extensions and the last byte
  // they end in, without scanning the name for dots.
  struct BrowseExtensionLength {
    size_t bytes = 0;
    std::bitset<256> last_bytes;  // ASCII-lowercased
  };
  absl::flat_hash_map<std::string, std::vector<BrowseRule>> browse_extension_rules_;
  std::vector<BrowseExtensionLength> browse_extension_lengths_;
  std::vector<BrowseRule> browse_name_rules_;  // taking part without extensions
};

// The rule set a snapshot is classified with: its own, else the built-in
// one. Read access to the snapshot.
std::shared_ptr<const ClassificationRules> active_classification_rules(const Snapshot& snapshot);

// Makes the built-in rule set the one snapshots use when they have none of
// their own. Scanners and snapshot loaders call it once before their first
// snapshot; calling it again changes nothing.
void install_builtin_classification_rules();

}  // namespace qv
