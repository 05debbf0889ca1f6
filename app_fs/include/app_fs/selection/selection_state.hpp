#pragma once
// SelectionState: the application's selection: shared, immutable marks and
// a revision that rises by one whenever different marks are installed, so
// caches keyed by it survive changes that change nothing. Interface thread
// only.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "app_fs/selection/node_key_membership.hpp"
#include "app_fs/selection/selection_marks.hpp"

namespace qv {

struct SelectionState {
  std::shared_ptr<const SelectionMarks> marks = std::make_shared<const SelectionMarks>();
  uint64_t revision = 0;

  // Installs `next` unless it equals the current marks (then nothing
  // changes, the revision included). True when installed.
  bool replace(MarkMap next);
  // Installs an already shared value on the same terms.
  bool replace_shared(std::shared_ptr<const SelectionMarks> next);

  // Marks every key: value 0 excludes, 1 includes, 2 toggles each key by
  // its check state (Checked becomes excluded, anything else included).
  // Only the topmost keys carry the new mark; marks at or below every key
  // are cleared; the result is in normal form.
  void apply_marks(std::span<const NodeKey> keys, uint8_t value, const NodeLookup& nodes);
};

// The marks `base` becomes when every key of `keys` gets `value` (0, 1 or
// 2 as above), with parents' effective marks read from `base`.
MarkMap marks_applied(const SelectionMarks& base, std::span<const NodeKey> keys, uint8_t value,
                      const NodeLookup& nodes);

// The keys of `set` none of whose proper ancestors is in the set, in the
// order of `set.distinct()`. A key whose node does not exist is topmost.
std::vector<NodeKey> topmost_keys(const NodeKeyMembership& set, const NodeLookup& nodes);

}  // namespace qv
