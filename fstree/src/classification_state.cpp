#include "fstree/classification_state.hpp"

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
  ++generation_;
  std::unique_lock lock(index_mutex_);
  bool has_index = index_ != nullptr;
  // An index built at the previous generation is current up to this mark:
  // the records before it are already reflected.
  if (has_index && index_->generation() + 1 == generation_) changes_.clear();
  lock.unlock();
  if (!has_index && !rules_) return;
  ChangeRecord& r = changes_[node];
  r.generation = generation_;
  if (static_cast<uint8_t>(level) > static_cast<uint8_t>(r.level)) r.level = level;
}

void ClassificationChanges::clear() {
  ++generation_;
  ++resets_;
  changes_.clear();
  std::lock_guard lock(index_mutex_);
  index_.reset();
}

std::shared_ptr<const ClassificationRulesView> ClassificationChanges::effective_rules() const {
  return rules_ ? rules_ : builtin_classification_rules();
}

}  // namespace qv
