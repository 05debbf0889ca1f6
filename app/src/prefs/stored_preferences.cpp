/*
 * Moves preferences between the key-value store, their persisted record and the live
 * RenderContext. Loading reads a record and copies it into the context; saving gathers a new
 * record from the context. A store that is absent or has no entry yields defaults for the
 * preferences and nothing for the shortcut overrides. Unreadable preferences also mark the store,
 * and the status text is derived from that mark.
 */
#include "app/prefs/stored_preferences.hpp"

#include <set>

#include "fsutils/log.hpp"
#include "fsutils/unicode.hpp"
#include "l10n/messages.hpp"

namespace qv {
namespace {

constexpr std::string_view kLog = "app::prefs";

// Paths that could not be written, warned about once per run.
struct UnwritablePathWarnings {
  // Kept in the context's state, so the warnings already given are remembered from one save to the
  // next.
  std::set<std::string> warned;
};

// Returns whether the path can go into the record; callers drop it otherwise.
bool writable_path(RenderContext& context, const std::string& path) {
  if (unicode::is_valid_utf8(path)) return true;
  // insert().second is true only when the path is new to the set, which limits the warning to the
  // first attempt. The lossy form is for the log alone.
  if (context.state.get_or_create<UnwritablePathWarnings>().warned.insert(path).second)
    log::warn(kLog, "The path {} is not valid UTF-8: the preferences leave it out", unicode::to_lossy(path));
  return false;
}

}  // namespace

PersistedAppPrefs read_stored_app_prefs(KvStore* storage) {
  if (!storage) return PersistedAppPrefs::defaults();
  std::optional<std::string> text = storage->get(kAppPrefsKey);
  if (!text) return PersistedAppPrefs::defaults();
  auto prefs = PersistedAppPrefs::deserialize(*text);
  if (prefs) return std::move(*prefs);
  log::warn(kLog, "The stored preferences could not be read ({}); starting with the defaults", prefs.error().display());
  // Records the failure in the store, where unreadable_settings_status() finds it; the defaults
  // returned below look the same as those of a first start.
  storage->mark_unreadable(kAppPrefsKey);
  return PersistedAppPrefs::defaults();
}

std::optional<std::string> unreadable_settings_status(const KvStore* storage) {
  if (!storage || !storage->unreadable()) return std::nullopt;
  return l10n::tr("status-settings-unreadable");
}

// Overwrites the context's values with those of the record. The record's last_snapshot_path is not
// copied here, though current_app_prefs() does save it.
void apply_app_prefs(const PersistedAppPrefs& prefs, RenderContext& context) {
  context.view_mode = prefs.view_mode;
  context.column_mode = prefs.column_mode;
  context.palette_mode = prefs.palette_mode;
  context.show_drives_panel = prefs.show_drives_panel;
  context.show_grouping_panel = prefs.show_grouping_panel;
  context.show_categories = prefs.show_categories;
  context.checkbox_selection = prefs.checkbox_selection;
  context.size_format = prefs.size_format;
  context.size_base_1000 = prefs.size_base_1000;
  context.show_allocated_size = prefs.show_allocated_size;
  context.duplicate_strategy = prefs.duplicate_strategy;
  context.column_lists = prefs.column_visibility;
  // Runs after the stored lists are copied in, because it works on the context's copy; 0, 1 and 2
  // select the three lists.
  for (uint8_t which = 0; which < 3; ++which) normalize_column_kinds(context.column_lists, which);
  context.column_widths = prefs.column_widths;
  // The two sides use different containers, hence the copy by range here and the insert per root
  // when saving.
  context.keep_content_updated.assign(prefs.keep_content_updated.begin(), prefs.keep_content_updated.end());
  context.ignored_paths_by_root = prefs.ignored_paths_by_root;
  context.ui_language = prefs.ui_language;
  context.auto_save = prefs.auto_save;
}

// The counterpart of apply_app_prefs(): a preference added to one needs its line in the other, or
// it is lost between runs. It takes a mutable context because writable_path() may add to the
// warning set.
PersistedAppPrefs current_app_prefs(RenderContext& context) {
  PersistedAppPrefs p;
  p.view_mode = context.view_mode;
  p.column_mode = context.column_mode;
  p.palette_mode = context.palette_mode;
  p.show_drives_panel = context.show_drives_panel;
  p.show_grouping_panel = context.show_grouping_panel;
  p.show_categories = context.show_categories;
  p.checkbox_selection = context.checkbox_selection;
  p.column_visibility = context.column_lists;
  p.column_widths = context.column_widths;
  if (context.last_snapshot_path && writable_path(context, *context.last_snapshot_path))
    p.last_snapshot_path = context.last_snapshot_path;
  p.size_format = context.size_format;
  p.size_base_1000 = context.size_base_1000;
  p.show_allocated_size = context.show_allocated_size;
  p.duplicate_strategy = context.duplicate_strategy;
  for (const std::string& root : context.keep_content_updated)
    if (writable_path(context, root)) p.keep_content_updated.insert(root);
  p.ignored_paths_by_root = context.ignored_paths_by_root;
  p.ui_language = context.ui_language;
  p.auto_save = context.auto_save;
  return p;
}

std::optional<ShortcutOverrides> read_stored_shortcut_overrides(KvStore* storage) {
  if (!storage) return std::nullopt;
  std::optional<std::string> text = storage->get(kShortcutOverridesKey);
  if (!text) return std::nullopt;
  auto overrides = ShortcutOverrides::deserialize(*text);
  if (!overrides) {
    // Unlike unreadable preferences, this leaves the store unmarked, so it causes no status text.
    log::debug(kLog, "The stored shortcut overrides could not be read: {}", overrides.error().display());
    return std::nullopt;
  }
  return std::move(*overrides);
}

void store_shortcut_overrides(RenderContext& context, KvStore& storage) {
  // Without an overrides record in the state nothing is written, and the entry already in the
  // store stays as it is.
  if (const ShortcutOverrides* overrides = context.state.get<ShortcutOverrides>())
    storage.set(kShortcutOverridesKey, overrides->serialize());
}

}  // namespace qv
