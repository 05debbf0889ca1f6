/*
 * Compares two duplicate request keys field by field, which lets a run see whether its restamped
 * key still matches the request.
 */
#include "fssnap/analysis/duplicate_request.hpp"

namespace qv {

bool operator==(const DuplicateRequestKey& a, const DuplicateRequestKey& b) {
  if (a.sort_column != b.sort_column || a.direction != b.direction || a.show_hidden != b.show_hidden ||
      a.include_collapsed != b.include_collapsed)
    return false;
  if (a.view_text != b.view_text || a.strategy != b.strategy || a.node_count != b.node_count ||
      a.view_revision != b.view_revision || a.source_count != b.source_count)
    return false;
  // When the handles differ, a scope missing on one side decides it; two present scopes are
  // compared by value.
  if (a.content_scope != b.content_scope &&
      (!a.content_scope || !b.content_scope || *a.content_scope != *b.content_scope))
    return false;
  if (a.stamps.size() != b.stamps.size()) return false;
  // Stamps are compared by position, so the same stamps in another order are unequal.
  for (size_t i = 0; i < a.stamps.size(); ++i) {
    const DuplicateStamp &x = a.stamps[i], &y = b.stamps[i];
    if (x.epoch != y.epoch || x.revision != y.revision || x.source != y.source ||
        x.content_observations != y.content_observations)
      return false;
  }
  return true;
}

}  // namespace qv
