#pragma once
// SearchRequest: one search over the open snapshots as a view asks for it;
// SearchResult: its answer, carrying the request back so that the receiver
// can tell which request it answers.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fstree/group_filter.hpp"
#include "fstree/node_key.hpp"
#include "fstree/sort_key.hpp"

namespace qv {

struct SearchRequest {
  GroupFilter group_filter;
  // The search text (search_query_text of the typed text); none outside the
  // search column mode, and then nothing is searched.
  std::optional<std::string> query;
  // Only this source is searched, and only strict descendants of the node returned.
  std::optional<NodeKey> scope;
  // Match paths as well as names.
  bool path_mode = false;
  // Off: every match must also satisfy the query's WildcardPattern.
  bool search_anywhere = true;
  bool include_files = true;
  bool include_folders = true;
  bool show_hidden = false;
  bool errors_only = false;
  // Keep nodes inside collapsed folders (implied by a group filter).
  bool show_collapsed_contents = false;
  SortDirection sort_direction = SortDirection::ascending;
  SortKey sort_key = SortKey::name;

  bool operator==(const SearchRequest&) const = default;
};

struct SearchResult {
  SearchRequest request;
  // From the start of the search to its end, and the part spent ordering.
  std::chrono::nanoseconds search_duration{0};
  std::chrono::nanoseconds sort_duration{0};
  // The matches in result order; shared, never changed once built.
  std::shared_ptr<const std::vector<NodeKey>> matches;
  uint64_t files = 0;
  uint64_t folders = 0;
  // Sum of the size fields of all matches: a matched folder and matched
  // files inside it are all counted.
  uint64_t size = 0;
  // Set by a searcher that was given the focused row of the matches on
  // screen (a search again for the same request): that key, and where it
  // is among these matches (none when it is not one). Finding it takes a pass over the matches, which the receiving
  // interface thread must not make.
  std::optional<NodeKey> focused;
  std::optional<std::pair<NodeKey, uint64_t>> focus_row;
};

}  // namespace qv
