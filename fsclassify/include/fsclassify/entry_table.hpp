#pragma once
// The matched rule lists of a classification index, interned: nodes whose
// matched rules are equal share one entry, so a node costs one entry
// number. Entry numbers are 1-based in pages (0 means no entry); the
// accessors here take them 1-based too.
//
// Shared between an index and its drafts; a draft copies the table before
// adding to it. Lookups are thread-safe on a table nobody changes.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <absl/container/flat_hash_map.h>

namespace qv {

class ClassificationRules;

class EntryTable {
 public:
  using List = std::shared_ptr<const std::vector<uint16_t>>;

  size_t size() const { return rule_lists_.size(); }
  // Rule numbers of the entry, ascending, without repeats.
  const std::vector<uint16_t>& rule_list(uint32_t entry_number) const;
  // Class numbers the entry's rules emit, ascending, without repeats.
  const std::vector<uint16_t>& class_list(uint32_t entry_number) const;
  // The first class of the entry's strongest rule (lowest evidence, then
  // the smaller rule id by bytes); none when no rule emits a class.
  std::optional<uint16_t> primary_class(uint32_t entry_number) const;

  // The entry number of an ascending, repeat-free rule list, if present.
  std::optional<uint32_t> find(std::span<const uint16_t> rules) const;
  // The entry number of the list, adding an entry (with its classes from
  // `rule_set`) when it is new.
  uint32_t intern(std::span<const uint16_t> rules, const ClassificationRules& rule_set);

  size_t heap_bytes() const;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::span<const uint16_t> s) const;
    size_t operator()(const std::vector<uint16_t>& v) const { return (*this)(std::span<const uint16_t>(v)); }
  };
  struct Eq {
    using is_transparent = void;
    bool operator()(std::span<const uint16_t> a, std::span<const uint16_t> b) const {
      return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }
  };

  std::vector<List> rule_lists_;
  std::vector<List> class_lists_;
  std::vector<std::optional<uint16_t>> primary_classes_;
  absl::flat_hash_map<std::vector<uint16_t>, uint32_t, Hash, Eq> lookup_;
};

}  // namespace qv
