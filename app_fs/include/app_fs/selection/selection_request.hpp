#pragma once
// What tables and views hand the selection: the interactions a table
// reports (SelectionRequest) and the actions lists of keys are applied with
// (SelectionAction). Both enums are exchanged as bytes; the values never
// change.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "fstree/node_key.hpp"

namespace qv {

enum class SelectionAction : uint8_t {
  Replace = 0,  // select exactly these
  Include = 1,
  Exclude = 2,
  Toggle = 3,
};

enum class SelectionRequestKind : uint8_t {
  Range = 0,
  AdditiveRange = 1,
  Focus = 2,
  Single = 3,
  Toggle = 4,
};

struct SelectionRequest {
  SelectionRequestKind kind = SelectionRequestKind::Single;
  NodeKey key;
  // The row that held the table's focus before the interaction.
  std::optional<NodeKey> fallback_anchor;

  bool operator==(const SelectionRequest&) const = default;
};

// What a table reports about the selection in one frame; the view applies
// it after the table (apply_table_selection). Starts empty every frame.
struct TableSelectionOutput {
  std::vector<SelectionRequest> requests;  // in the order produced
  // The NodeKeys of all rows in row order (rows without a node left out);
  // set in a frame that produced a request or a select-all, else null.
  std::shared_ptr<const std::vector<NodeKey>> rows;
  bool release_range = false;  // the view drops its anchor's range base
  bool select_all = false;     // Command+A was taken
};

}  // namespace qv
