#pragma once
// The two texts that say why a node has its category, as the classification
// engine words them. The engine installs its evidence builder once at start;
// until then (and in a tree used alone) both texts are empty.

#include <array>
#include <string>

#include "fstree/node.hpp"

namespace qv {

class Snapshot;

using ClassificationEvidenceLines = std::array<std::string, 2>;
// Called under the caller's read lock of the snapshot, on any thread.
using ClassificationEvidenceProvider = ClassificationEvidenceLines (*)(const Snapshot& snapshot, NodeId id);

void set_classification_evidence_provider(ClassificationEvidenceProvider provider);
// The provider's texts for the node, localised; two empty texts without one.
ClassificationEvidenceLines classification_evidence_lines(const Snapshot& snapshot, NodeId id);

}  // namespace qv
