/*
 * Tracks which nodes changed their classification since an index was built, and ties stored probe
 * results to the rules now in force. Marks and clears advance a generation; an index carries the
 * generation it was built at, so comparing the two tells whether it still reflects the records.
 * The rules are the snapshot's own or, without any, those of a process-wide provider, and
 * rebind_probe_keys fits the observations to whichever apply.
 */
#include "fstree/classification_state.hpp"

#include <absl/container/flat_hash_map.h>

#include "fstree/snapshot.hpp"

namespace qv {
namespace {
std::atomic<BuiltinRulesProvider> g_builtin_provider{nullptr};
}

void set_builtin_rules_provider(BuiltinRulesProvider provider) { g_builtin_provider.store(provider); }

std::shared_ptr<const ClassificationRulesView> builtin_classification_rules() {
  BuiltinRulesProvider p = g_builtin_provider.load();
  return p ? p() : nullptr;
}

void ClassificationChanges::mark(NodeId node, ChangeLevel level) {
  // The caller holds the snapshot's write lock, so the slot's only other
  // users (try-locks of the interface) merely wait a moment here.
  std::unique_lock lock(index_mutex_);
  bool has_index = index_ != nullptr;
  // An index built at the current generation reflects every record.
  if (has_index && index_->generation() == generation_ && !changes_.empty()) changes_.clear();
  lock.unlock();
  ++generation_;
  // Without an index or a live draft no record of the changed node is kept; only the generation
  // moves on.
  if (!has_index && live_drafts() == 0) return;
  auto [it, inserted] = changes_.try_emplace(node, ChangeRecord{generation_, level});
  if (inserted) return;
  it->second.generation = generation_;
  // A repeated mark keeps the strongest level seen but takes the newest generation, so prune()
  // with an older generation leaves it in place.
  if (static_cast<uint8_t>(level) > static_cast<uint8_t>(it->second.level)) it->second.level = level;
}

void ClassificationChanges::clear() {
  ++generation_;
  ++resets_;
  changes_.clear();
  std::lock_guard lock(index_mutex_);
  index_.reset();
}

void ClassificationChanges::install_index(std::shared_ptr<ClassificationIndexView> index) const {
  {
    std::lock_guard lock(index_mutex_);
    index_.swap(index);
  }
  // `index` now holds the previous share; dropped here, outside the mutex.
}

void ClassificationChanges::prune(uint64_t generation) {
  absl::erase_if(changes_, [generation](const auto& entry) { return entry.second.generation <= generation; });
}

std::shared_ptr<const ClassificationRulesView> ClassificationChanges::effective_rules() const {
  return rules_ ? rules_ : builtin_classification_rules();
}

void rebind_probe_keys(Snapshot& snapshot) {
  auto rules = snapshot.classification().effective_rules();
  std::shared_ptr<const std::vector<std::string>> active = rules ? rules->active_probe_keys() : nullptr;
  static const std::vector<std::string> kNoKeys;
  const std::vector<std::string>& active_keys = active ? *active : kNoKeys;
  using Binding = std::shared_ptr<const std::vector<uint32_t>>;
  // One binding per stored key list, by the list's identity.
  absl::flat_hash_map<const std::vector<std::string>*, Binding> memo;
  for (auto& [node, observation] : snapshot.classification_observations()) {
    const std::vector<std::string>* stored = observation.probe_keys.get();
    // With the very same list object the positions already agree, so no translation is needed.
    if (active && stored == active.get()) {
      observation.binding.reset();
      continue;
    }
    Binding& binding = memo[stored];
    if (!binding) {
      absl::flat_hash_map<std::string_view, uint32_t> position;
      if (stored)
        for (size_t i = 0; i < stored->size(); ++i) position.try_emplace((*stored)[i], static_cast<uint32_t>(i));
      // One entry per active key, giving its position in the stored list: stored {a, b, c} with
      // active {c, x, a} gives {2, 0xFFFFFFFF, 0}, where the middle value means the key was not
      // stored. A null stored list gives that value for each active key.
      auto built = std::make_shared<std::vector<uint32_t>>();
      built->reserve(active_keys.size());
      for (const std::string& key : active_keys) {
        auto it = position.find(key);
        built->push_back(it == position.end() ? 0xFFFFFFFFu : it->second);
      }
      binding = std::move(built);
    }
    observation.binding = binding;
  }
}

}  // namespace qv
