/*
 * Words a selection for display: its size, the label of a summary entry and the button beside it.
 * Label and button test an entry in the same order, exclusion first and nested inclusion second,
 * so the two must be changed together.
 */
#include "app_fs/panels/selection_texts.hpp"

#include "l10n/messages.hpp"

namespace qv {

std::string selection_size_text(SizeFormat format, bool size_base_1000, uint64_t bytes, uint64_t archive_bytes) {
  std::string size = format_size(bytes, format, size_base_1000);
  if (archive_bytes == 0) return size;
  return l10n::tr("selection-size-with-archives",
                  {{"size", std::move(size)}, {"archive", format_size(archive_bytes, format, size_base_1000)}});
}

std::string selection_entry_label(const SummaryEntry& entry) {
  if (entry.mark != 1) return l10n::tr("selection-except", {{"path", entry.label}});
  if (nested_inclusion(entry)) return l10n::tr("selection-included", {{"path", entry.label}});
  // An included entry that has children is worded as having exceptions.
  if (!entry.children.empty()) return l10n::tr("selection-with-exceptions", {{"path", entry.label}});
  return entry.label;
}

SelectionEntryButton selection_entry_button(const SummaryEntry& entry) {
  // The message key is handed back untranslated, unlike the label.
  if (entry.mark != 1) return {"selection-include-again", SelectionAction::Include};
  if (nested_inclusion(entry)) return {"selection-remove-inclusion", SelectionAction::Exclude};
  return {"selection-remove", SelectionAction::Exclude};
}

}  // namespace qv
