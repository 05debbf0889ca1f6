#pragma once
// PersistedAppPrefs: the user's settings kept between runs, stored as one
// line of the settings notation under "app_prefs". Plain owned values.
//
// The text written is fixed field for field (twenty fields in table order,
// enum variants by name, widths in their shortest form); the reader is
// tolerant: the record name may stand before the fields, fields may come in
// any order or be missing (they take their defaults), older names are read
// ("show_types_panel", "on_quit", the palette "Type"), unknown fields are
// skipped with their values. Anything else fails the whole read: no record is
// ever half read.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/prefs/notation_writer.hpp"
#include "app_fs/app/tree_column_kind.hpp"
#include "app_fs/render_ctx/view_settings.hpp"
#include "fsutils/error.hpp"
#include "fsutils/path_key.hpp"

namespace qv {

struct TrackedRoot {
  std::string path;
  bool polling = false;
  bool operator==(const TrackedRoot&) const = default;
};

struct PersistedAppPrefs {
  ViewMode view_mode = ViewMode::Tree;
  ColumnMode column_mode = ColumnMode::Size;
  PaletteMode palette_mode = PaletteMode::Folder;
  bool show_drives_panel = false;
  bool show_grouping_panel = false;
  bool show_categories = true;
  bool checkbox_selection = false;
  ColumnVisibility column_visibility = default_column_visibility();
  ColumnWidths column_widths;
  std::optional<std::string> last_snapshot_path;  // path bytes
  std::optional<std::string> live_root;           // read and written, not used
  std::vector<TrackedRoot> tracked_roots;         // read and written, not used
  SizeFormat size_format = SizeFormat::Auto;
  bool size_base_1000 = true;
  bool show_allocated_size = false;
  DuplicateStrategy duplicate_strategy = DuplicateStrategy::NameAndSize;
  std::set<std::string, PathOrder> keep_content_updated;  // one entry per path, in path order
  std::map<std::string, std::vector<std::string>> ignored_paths_by_root;
  std::string ui_language = "system";
  AutoSave auto_save;

  // The visible columns of a first run: Name, Percent, Size / Name, Percent,
  // Files / Name, Size, Modified, Folders, Files.
  static ColumnVisibility default_column_visibility();
  static PersistedAppPrefs defaults() { return {}; }

  // Reads a stored text. Pure: no logging, no state. Errors name what was
  // wrong and where ("line 1, column 12"); the column lists come back as
  // stored (callers normalise them).
  static Result<PersistedAppPrefs> deserialize(std::string_view text);

  // Writes the record into `writer`, every field whatever its value. Fails
  // with "path contains invalid UTF-8 characters" at the first path field
  // (last_snapshot_path, live_root, a tracked root, keep_content_updated)
  // whose bytes are not UTF-8; the text written so far stays in the writer
  // for the caller to drop.
  Status serialize(NotationWriter& writer) const;
  // serialize into a fresh writer: the compact one-line text.
  Result<std::string> to_text() const;

  // The field writers serialize uses for the fields with more than a bare value.
  static void serialize_column_visibility(const ColumnVisibility& lists, NotationWriter& writer);
  static void serialize_column_widths(const ColumnWidths& widths, NotationWriter& writer);
  static Status serialize_tracked_roots(const std::vector<TrackedRoot>& roots, NotationWriter& writer);
  static void serialize_size_format(SizeFormat format, NotationWriter& writer);
  static void serialize_duplicate_strategy(DuplicateStrategy strategy, NotationWriter& writer);
  static Status serialize_keep_content_updated(const std::set<std::string, PathOrder>& roots, NotationWriter& writer);
  static void serialize_ignored_paths(const std::map<std::string, std::vector<std::string>>& ignored,
                                      NotationWriter& writer);
  static void serialize_ui_language(const std::string& language, NotationWriter& writer);
  static void serialize_auto_save(const AutoSave& policies, NotationWriter& writer);

  bool operator==(const PersistedAppPrefs&) const = default;
};

}  // namespace qv
