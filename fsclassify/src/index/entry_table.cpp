/*
 * Stores each distinct list of matching rules once and gives it a small number, so that a node
 * needs to keep only that number. Three parallel vectors hold the rule list, the merged class list
 * and the primary class of each entry, and a hash map leads from a rule list back to its number.
 * Entries are only appended, so numbers already held by index pages stay valid when a copy of the
 * table grows.
 */
#include "fsclassify/entry_table.hpp"

#include <absl/hash/hash.h>
#include <absl/types/span.h>

#include "fsclassify/classification_rules.hpp"

namespace qv {

size_t EntryTable::Hash::operator()(std::span<const uint16_t> s) const {
  return absl::HashOf(absl::Span<const uint16_t>(s.data(), s.size()));
}

const std::vector<uint16_t>& EntryTable::rule_list(uint32_t entry_number) const {
  // Entry 1 is at position 0. Entry 0 stands for no match and has no lists, so callers must handle
  // it first.
  if (entry_number == 0 || entry_number > rule_lists_.size()) fatal("EntryTable: entry number beyond the table");
  return *rule_lists_[entry_number - 1];
}

const std::vector<uint16_t>& EntryTable::class_list(uint32_t entry_number) const {
  if (entry_number == 0 || entry_number > class_lists_.size()) fatal("EntryTable: entry number beyond the table");
  return *class_lists_[entry_number - 1];
}

std::optional<uint16_t> EntryTable::primary_class(uint32_t entry_number) const {
  if (entry_number == 0 || entry_number > primary_classes_.size()) fatal("EntryTable: entry number beyond the table");
  return primary_classes_[entry_number - 1];
}

std::optional<uint32_t> EntryTable::find(std::span<const uint16_t> rules) const {
  auto it = lookup_.find(rules);
  if (it == lookup_.end()) return std::nullopt;
  return it->second;
}

// The key is the exact sequence: {1, 2} and {2, 1} would become two entries, so callers pass
// sorted lists without duplicates.
uint32_t EntryTable::intern(std::span<const uint16_t> rules, const ClassificationRules& rule_set) {
  if (auto found = find(rules)) return *found;
  auto rule_list = std::make_shared<const std::vector<uint16_t>>(rules.begin(), rules.end());
  std::vector<uint16_t> classes;
  const Rule* strongest = nullptr;
  uint16_t strongest_number = 0;
  for (uint16_t r : rules) {
    if (r >= rule_set.rules().size()) fatal("EntryTable: rule number beyond the rule set");
    const std::vector<uint16_t>& emitted = rule_set.rule_classes()[r];
    classes.insert(classes.end(), emitted.begin(), emitted.end());
    // A rule without classes stays in the rule list for its behaviours but cannot supply the
    // primary class.
    if (emitted.empty()) continue;
    const Rule& candidate = rule_set.rules()[r];
    // The lowest evidence value wins, and equal evidence is settled by the smaller rule id, which
    // does not depend on the order of the rules.
    if (!strongest || candidate.evidence < strongest->evidence ||
        (candidate.evidence == strongest->evidence && candidate.id < strongest->id)) {
      strongest = &candidate;
      strongest_number = r;
    }
  }
  std::sort(classes.begin(), classes.end());
  classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
  rule_lists_.push_back(rule_list);
  class_lists_.push_back(std::make_shared<const std::vector<uint16_t>>(std::move(classes)));
  primary_classes_.push_back(strongest ? std::optional<uint16_t>(rule_set.rule_classes()[strongest_number].front())
                                       : std::nullopt);
  // Taken after the push, so the first entry gets number 1.
  uint32_t number = static_cast<uint32_t>(rule_lists_.size());
  lookup_.emplace(std::vector<uint16_t>(rules.begin(), rules.end()), number);
  return number;
}

size_t EntryTable::heap_bytes() const {
  // The factor 2 covers the class list pointers too, taking both vectors to have the same
  // capacity.
  size_t n = rule_lists_.capacity() * sizeof(List) * 2 + primary_classes_.capacity() * sizeof(std::optional<uint16_t>);
  for (size_t i = 0; i < rule_lists_.size(); ++i)
    n += 2 * (rule_lists_[i]->capacity() + class_lists_[i]->capacity()) * sizeof(uint16_t) + 2 * 48;
  n += lookup_.capacity() * (sizeof(std::vector<uint16_t>) + sizeof(uint32_t) + 1);
  return n;
}

}  // namespace qv
