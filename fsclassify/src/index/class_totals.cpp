/*
 * Hands out a ClassificationIndex's own totals, and null for any other view.
 */
#include "fsclassify/class_totals.hpp"

namespace qv {

const ClassTotals* root_class_totals(const ClassificationIndexView& index) {
  const auto* own = dynamic_cast<const ClassificationIndex*>(&index);
  return own ? &own->class_totals() : nullptr;
}

}  // namespace qv
