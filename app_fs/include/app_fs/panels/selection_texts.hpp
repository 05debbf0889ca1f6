#pragma once
// The selection panel's texts and its entry buttons: the size text of the
// head and of each entry, the entry labels, the button of each entry and
// the mark it sets. Pure; looked up through the message catalogue.

#include <cstdint>
#include <string>
#include <string_view>

#include "app_fs/selection/selection_request.hpp"
#include "app_fs/view_model/selection_summary.hpp"
#include "fsutils/format.hpp"

namespace qv {

// The size in the views' format and base, with "+ {archive} inside
// archives" when some of it lies inside expanded archives.
std::string selection_size_text(SizeFormat format, bool size_base_1000, uint64_t bytes, uint64_t archive_bytes);

// An inclusion below an exception (nesting not 0) rather than a top-level one.
inline bool nested_inclusion(const SummaryEntry& entry) { return entry.mark == 1 && entry.parent.has_value(); }

// "Except: {path}", "Included: {path}", "{path} (with exceptions)" or the
// path itself; the path is the summary's label of the entry.
std::string selection_entry_label(const SummaryEntry& entry);

// The entry's button: its message id and the mark its click sets
// ("Remove" and "Remove inclusion" exclude, "Include again" includes).
struct SelectionEntryButton {
  std::string_view label_id;
  SelectionAction action = SelectionAction::Exclude;
};
SelectionEntryButton selection_entry_button(const SummaryEntry& entry);

}  // namespace qv
