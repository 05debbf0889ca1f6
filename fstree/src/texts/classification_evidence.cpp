/*
 * Forwards requests for a node's evidence lines to a provider registered at run time.
 */
#include "fstree/classification_evidence.hpp"

#include <atomic>

namespace qv {
namespace {
std::atomic<ClassificationEvidenceProvider> g_provider{nullptr};
}  // namespace

void set_classification_evidence_provider(ClassificationEvidenceProvider provider) {
  g_provider.store(provider, std::memory_order_release);
}

ClassificationEvidenceLines classification_evidence_lines(const Snapshot& snapshot, NodeId id) {
  // Loaded once, so the null test and the call use the same provider even if it is replaced
  // meanwhile.
  ClassificationEvidenceProvider provider = g_provider.load(std::memory_order_acquire);
  if (!provider) return {};
  return provider(snapshot, id);
}

}  // namespace qv
