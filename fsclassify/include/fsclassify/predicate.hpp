#pragma once
// The compiled match of a rule: an immutable tree of predicates that the
// evaluator, the rule selection and the content probes walk. A compiled
// Match is always an `all` whose items are the predicates of its keys in
// the compiler's fixed key order (kind, name, extensions, platform, at,
// attributes, parent, ancestor, entries, facts, all, any, not, content,
// bytes); list keys (attributes, facts, entries) give one predicate per
// element.
//
// The compiler bounds the nesting (32 Match levels below a rule's own), so
// the tree is shallow enough for the default, recursive destruction.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "fsclassify/compiled_glob.hpp"
#include "fsclassify/fact_value.hpp"
#include "fsclassify/match.hpp"

namespace re2 {
class RE2;
}

namespace qv {

// The kinds of predicate. Stored numbers: the position of each alternative
// in Predicate::node; never renumber.
enum class PredicateType : uint8_t {
  kind = 0,
  name = 1,
  extensions = 2,
  platform = 3,
  at = 4,
  attributes = 5,
  facts = 6,
  entries = 7,
  parent = 8,
  ancestor = 9,
  all = 10,
  any = 11,
  not_ = 12,
  content = 13,
  bytes = 14,
};

struct Predicate;

struct KindPredicate {
  Kind kind;
};
struct NamePredicate {
  CompiledGlob glob;  // name globs
};
struct ExtensionsPredicate {
  std::vector<std::string> suffixes;  // "." + the extension ASCII-lowercased, document order
};
struct PlatformPredicate {
  Platform platform;
};
struct AtPredicate {
  std::string location;  // as written
  CompiledGlob path;     // path globs, relative to the location
};
struct AttributePredicate {
  std::string name;
};
struct FactPredicate {
  std::string key;
  FactValue equals;
};
struct EntriesPredicate {
  CompiledGlob path;  // path globs, relative to the folder under test
  std::unique_ptr<Predicate> entry;
};
struct ParentPredicate {
  std::unique_ptr<Predicate> sub;
};
struct AncestorPredicate {
  std::unique_ptr<Predicate> sub;
};
struct AllPredicate {
  std::vector<Predicate> items;
};
struct AnyPredicate {
  std::vector<Predicate> items;
};
struct NotPredicate {
  std::unique_ptr<Predicate> sub;
};
struct ContentPredicate {
  std::optional<std::string> prefix;  // the bytes of `starts_with`
  uint64_t probe_index = 0;
  int64_t start = 0;    // 0 for the head, minus the window for the tail
  uint64_t window = 0;  // 1..65536 bytes
  std::optional<std::string> regex_source;
  // Compiled with a 1 MiB program limit; searched unanchored. Shared, and
  // safe to search from several threads at once.
  std::shared_ptr<const re2::RE2> regex;
};
struct BytesPredicate {
  std::vector<uint8_t> pattern;
  std::vector<uint8_t> mask;  // as long as the pattern; all 0xFF when the rule gave none
  uint64_t probe_index = 0;
  int64_t offset = 0;   // negative: from the end of the file
  uint64_t window = 0;  // pattern length + search, at most 65536
};

struct Predicate {
  std::variant<KindPredicate, NamePredicate, ExtensionsPredicate, PlatformPredicate, AtPredicate,
               AttributePredicate, FactPredicate, EntriesPredicate, ParentPredicate, AncestorPredicate,
               AllPredicate, AnyPredicate, NotPredicate, ContentPredicate, BytesPredicate>
      node;

  PredicateType type() const { return static_cast<PredicateType>(node.index()); }
};

}  // namespace qv
