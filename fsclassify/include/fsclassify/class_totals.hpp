#pragma once
// The class totals at a snapshot's root, read through the index interface
// the snapshot hands out: the engine's own index keeps them (computed once
// per index); any other index has none.

#include "fsclassify/classification_index.hpp"

namespace qv {

// The index's class totals (ascending class id, "unknown" for the
// unclassified), or null when `index` is not the engine's index.
const ClassTotals* root_class_totals(const ClassificationIndexView& index);

}  // namespace qv
