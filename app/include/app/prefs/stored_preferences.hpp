#pragma once
// Between the settings store and the interface state: the preferences and
// shortcut overrides read at start-up into the RenderContext, and the record
// a save writes back.
//
// Interface thread only.

#include <optional>

#include "app/prefs/persisted_app_prefs.hpp"
#include "app/prefs/shortcut_overrides.hpp"
#include "app/shell/kv_store.hpp"
#include "app_fs/render_context.hpp"

namespace qv {

// The storage keys.
inline constexpr std::string_view kAppPrefsKey = "app_prefs";
inline constexpr std::string_view kShortcutOverridesKey = "keybinding_overrides";

// The record stored under "app_prefs", or the defaults when there is no
// storage or no text. A text that does not read gives the defaults too, with
// a warning, and the store keeps the file aside before its next write
// (KvStore::mark_unreadable): one typo or a newer version's value must not
// wipe every setting at the next save.
PersistedAppPrefs read_stored_app_prefs(KvStore* storage);

// The status line's text (in the interface language) when the settings
// file or a value in it could not be read, so that the window runs with the
// defaults: "status-settings-unreadable". None otherwise, also without a
// storage.
std::optional<std::string> unreadable_settings_status(const KvStore* storage);

// Copies the record's fields into the RenderContext: modes, panels, size
// display, duplicate strategy, the three column lists (passed through
// normalize_column_kinds) and widths, kept-updated roots, ignored paths,
// language setting and auto-save policies. live_root, tracked_roots and
// last_snapshot_path are not copied.
void apply_app_prefs(const PersistedAppPrefs& prefs, RenderContext& context);

// The record a save writes: every field from the current state; live_root
// none and tracked_roots empty. A path that is not valid UTF-8 cannot be
// written: the snapshot path is then written as none and such a kept-updated
// root is left out, with one warning per path per run.
PersistedAppPrefs current_app_prefs(RenderContext& context);

// The record stored under "keybinding_overrides", or none (no storage, no
// text, or a text that does not read, which is logged at debug level and
// left as it is).
std::optional<ShortcutOverrides> read_stored_shortcut_overrides(KvStore* storage);

// The first step of every save: when the StateMap holds the overrides read
// at start-up, their text goes under "keybinding_overrides".
void store_shortcut_overrides(RenderContext& context, KvStore& storage);

}  // namespace qv
