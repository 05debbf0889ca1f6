/*
 * Converts the application's preferences to and from the notation's text. Reading parses the text
 * into a tree, lets record_fields sort a record's values into slots by name, and has `assign`
 * convert the slots that are filled, so that absent preferences keep their defaults. Writing goes
 * straight to a NotationWriter, field by field. The tables of variant names serve both directions
 * and tie enum values to their text. The first error ends either direction, and no partly read or
 * partly written result is returned.
 */
#include "app/prefs/persisted_app_prefs.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <span>

#include "app/prefs/notation_value.hpp"
#include "fsutils/unicode.hpp"

namespace qv {
namespace {

using Kind = NotationValue::Kind;

// In this table and the ones below, a name's index is its enumerator's value: reading casts the
// index to the enum, writing indexes by the value. Order and length must therefore follow the
// enums. Changing a name makes texts that hold the old one fail to load, unless it is also
// accepted as an extra name, as "Type" is for the palette mode.
constexpr std::array<std::string_view, 5> kViewModes = {"Tree", "List", "TreeMap", "RingChart", "DuplicateFinder"};
constexpr std::array<std::string_view, 3> kColumnModes = {"Size", "Files", "Search"};
constexpr std::array<std::string_view, 3> kPaletteModes = {"Folder", "Category", "Extension"};
constexpr std::array<std::string_view, 4> kSizeFormats = {"Auto", "GB", "MB", "KB"};
constexpr std::array<std::string_view, 3> kDuplicateStrategies = {"NameAndSize", "Content", "FuzzyName"};
constexpr std::array<std::string_view, 3> kAfterScan = {"Never", "Removable", "All"};
constexpr std::array<std::string_view, 3> kAfterUpdates = {"Never", "OneMinute", "TenMinutes"};
constexpr std::array<std::string_view, 3> kOnClose = {"Never", "Ask", "Always"};

constexpr std::string_view kInvalidUtf8Path = "path contains invalid UTF-8 characters";

// What a read needs besides the value: the source, for positions in errors.
struct Reader {
  // Must be the very text that was parsed, because the offsets in the tree count from its start.
  // It is a view, so the text has to outlive the reader.
  std::string_view source;

  std::unexpected<Error> error(const NotationValue& at, std::string text) const {
    return fail(text + " at " + notation_position(source, at.offset));
  }

  Result<bool> boolean(const NotationValue& v) const {
    if (v.is_name("true")) return true;
    if (v.is_name("false")) return false;
    return error(v, "Expected a boolean");
  }

  // A variant by name: `names` in variant order, then `extra` names read as
  // the variants `extra_values`.
  template <class E, size_t N>
  Result<E> variant(const NotationValue& v, std::string_view enum_name, const std::array<std::string_view, N>& names,
                    std::span<const std::pair<std::string_view, E>> extra = {}) const {
    // Variants are bare names, so a quoted "Tree" is refused. Matching is exact, including case:
    // with kColumnModes, Files is found at index 1 and becomes the enumerator with value 1.
    if (v.kind != Kind::name) return error(v, "Expected a variant of " + std::string(enum_name));
    for (size_t i = 0; i < N; ++i)
      if (v.text == names[i]) return static_cast<E>(i);
    for (auto [name, value] : extra)
      if (v.text == name) return value;
    // The message lists the extra names along with the current ones, since both are accepted.
    std::string expected;
    for (std::string_view n : names) expected += (expected.empty() ? "`" : ", `") + std::string(n) + "`";
    for (auto [name, value] : extra) expected += ", `" + std::string(name) + "`";
    return error(v, "Unknown variant `" + v.text + "`, expected one of " + expected + " of " + std::string(enum_name));
  }

  Result<uint8_t> code(const NotationValue& v) const {
    uint64_t n = 0;
    // The parser leaves numbers as text, so whole and in range are checked here. "3.0" stops at
    // the point and "-1" does not parse as unsigned, so both are no codes; "300" parses but
    // exceeds 255 and gets the range error, as does a number too long for 64 bits.
    auto [end, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), n);
    if (v.kind != Kind::number || ec == std::errc::invalid_argument || end != v.text.data() + v.text.size())
      return error(v, "Expected a column code (an unsigned integer)");
    if (ec == std::errc::result_out_of_range || n > 255) return error(v, "Column code out of range: " + v.text);
    return static_cast<uint8_t>(n);
  }

  Result<float> width(const NotationValue& v) const {
    if (v.kind != Kind::number) return error(v, "Expected a number");
    std::string_view t = v.text;
    bool negative = false;
    // The sign is taken off by hand because from_chars refuses a plus, and so that "-inf" and
    // "-NaN", which the writer can produce, share the branches below.
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
      negative = t[0] == '-';
      t.remove_prefix(1);
    }
    float f = 0;
    if (t == "NaN") {
      f = std::numeric_limits<float>::quiet_NaN();
    } else if (t == "inf") {
      f = std::numeric_limits<float>::infinity();
    } else {
      auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), f);
      // A literal beyond the float range is read as an infinity, as the notation's reader does.
      if (ec == std::errc::result_out_of_range) {
        double d = 0;
        std::from_chars(t.data(), t.data() + t.size(), d);
        f = static_cast<float>(d);
      } else if (ec != std::errc() || end != t.data() + t.size()) {
        return error(v, "Expected a number");
      }
    }
    // Nothing limits the width here: a negative, infinite or NaN one is returned as it was read.
    return negative ? -f : f;
  }

  Result<std::string> text(const NotationValue& v) const {
    if (v.kind != Kind::text) return error(v, "Expected a quoted text");
    return v.text;
  }

  Result<std::optional<std::string>> optional_text(const NotationValue& v) const {
    if (v.is_name("None")) return std::optional<std::string>();
    if (v.kind != Kind::some) return error(v, "Expected None or Some(...)");
    // The parser gives a Some its one item before it reads the content, so items[0] exists.
    auto t = text(v.items[0]);
    if (!t) return std::unexpected(t.error());
    return std::optional<std::string>(std::move(*t));
  }

  // The element type comes from what `element` returns: a Result<T> makes a vector of T. One bad
  // element refuses the whole list with that element's error, and an empty list is fine.
  template <class F>
  auto list(const NotationValue& v, F element) const
      -> Result<std::vector<typename std::invoke_result_t<F, const NotationValue&>::value_type>> {
    using T = typename std::invoke_result_t<F, const NotationValue&>::value_type;
    if (v.kind != Kind::list) return error(v, "Expected a list");
    std::vector<T> out;
    out.reserve(v.items.size());
    for (const NotationValue& item : v.items) {
      auto e = element(item);
      if (!e) return std::unexpected(e.error());
      out.push_back(std::move(*e));
    }
    return out;
  }

  Result<std::pair<uint8_t, float>> pair(const NotationValue& v) const {
    // An unnamed "(2,96.5)" fits; a tuple with a name before the bracket, or with another number
    // of items, does not.
    if (v.kind != Kind::tuple || !v.text.empty() || v.items.size() != 2)
      return error(v, "Expected a pair (code, width)");
    auto c = code(v.items[0]);
    if (!c) return std::unexpected(c.error());
    auto w = width(v.items[1]);
    if (!w) return std::unexpected(w.error());
    return std::pair{*c, *w};
  }
};

// The fields of a record, resolved by its name table: field i of `table`
// (with its alternative name, if any) ends up in slots[i].
struct FieldName {
  std::string_view name;
  std::string_view alias;  // an older name read for the same field, or empty
};

// Returns pointers into the items of `v`, null for fields that are absent, so the tree must stay
// alive and unchanged while they are used. Fields whose name is not in the table are passed over,
// which lets a text with additional fields load. Whether an absent field matters is left to the
// caller.
template <size_t N>
Result<std::array<const NotationValue*, N>> record_fields(const Reader& r, const NotationValue& v,
                                                          std::string_view record_name,
                                                          const std::array<FieldName, N>& table) {
  std::array<const NotationValue*, N> slots{};
  // The parser sees no field name in "()" and calls it a tuple, yet it is how a record with all
  // fields left out looks.
  bool empty_tuple = v.kind == Kind::tuple && v.items.empty();  // "()" is a record without entries
  if (v.kind != Kind::record && !empty_tuple) return r.error(v, "Expected a record " + std::string(record_name));
  // The record's name may be omitted, as the writer does; if given, it has to match.
  if (!v.text.empty() && v.text != record_name)
    return r.error(v, "Expected the record " + std::string(record_name) + ", found " + v.text);
  for (size_t i = 0; i < v.names.size(); ++i) {
    for (size_t f = 0; f < N; ++f) {
      if (v.names[i] != table[f].name && (table[f].alias.empty() || v.names[i] != table[f].alias)) continue;
      // Name and alias share a slot, so giving both, such as on_close and on_quit, is a duplicate
      // too.
      if (slots[f]) return r.error(v.items[i], "Duplicate field `" + std::string(table[f].name) + "`");
      slots[f] = &v.items[i];
    }
  }
  return slots;
}

template <size_t N>
std::unexpected<Error> missing_field(const Reader& r, const NotationValue& v, const std::array<FieldName, N>& table,
                                     const std::array<const NotationValue*, N>& slots) {
  // Meant for callers that have found a null slot. It names the first one in table order; the
  // return after the loop serves a call where none is null.
  for (size_t f = 0; f < N; ++f)
    if (!slots[f]) return r.error(v, "Missing field `" + std::string(table[f].name) + "`");
  return r.error(v, "Missing field");
}

// Assigns the value read by `read` to `field` when `slot` is present.
template <class T, class F>
Status assign(const NotationValue* slot, T& field, F read) {
  // An absent value is a success and leaves the field's default in place. A failed read leaves the
  // field untouched as well, since it is assigned only after the check.
  if (!slot) return {};
  auto value = read(*slot);
  if (!value) return std::unexpected(value.error());
  field = std::move(*value);
  return {};
}

Result<ColumnVisibility> read_column_visibility(const Reader& r, const NotationValue& v) {
  static constexpr std::array<FieldName, 3> table = {{{"size", ""}, {"files", ""}, {"advanced", ""}}};
  auto slots = record_fields(r, v, "ColumnVisibility", table);
  if (!slots) return std::unexpected(slots.error());
  // All three lists are required once the record is present, unlike the preferences' own fields,
  // which may be left out.
  for (const NotationValue* s : *slots)
    if (!s) return missing_field(r, v, table, *slots);
  ColumnVisibility out;
  auto codes = [&](const NotationValue& x) { return r.list(x, [&](const NotationValue& e) { return r.code(e); }); };
  // Pairs each slot with its member; the slots follow the order of `table`, so both must change
  // together. The codes are stored as read, without sorting or removing repeats.
  for (auto [slot, field] : {std::pair{(*slots)[0], &out.size}, {(*slots)[1], &out.files}, {(*slots)[2], &out.advanced}})
    if (auto st = assign(slot, *field, codes); !st) return std::unexpected(st.error());
  return out;
}

Result<ColumnWidths> read_column_widths(const Reader& r, const NotationValue& v) {
  static constexpr std::array<FieldName, 3> table = {{{"size", ""}, {"files", ""}, {"search", ""}}};
  auto slots = record_fields(r, v, "ColumnWidths", table);
  if (!slots) return std::unexpected(slots.error());
  // As with the visibility lists, a record that lacks one of the three is refused instead of being
  // filled with defaults.
  for (const NotationValue* s : *slots)
    if (!s) return missing_field(r, v, table, *slots);
  ColumnWidths out;
  auto pairs = [&](const NotationValue& x) { return r.list(x, [&](const NotationValue& e) { return r.pair(e); }); };
  // The third list is `search` here, where the visibility record has `advanced`, so the two
  // records cannot share a table.
  for (auto [slot, field] : {std::pair{(*slots)[0], &out.size}, {(*slots)[1], &out.files}, {(*slots)[2], &out.search}})
    if (auto st = assign(slot, *field, pairs); !st) return std::unexpected(st.error());
  return out;
}

Result<TrackedRoot> read_tracked_root(const Reader& r, const NotationValue& v) {
  static constexpr std::array<FieldName, 2> table = {{{"path", ""}, {"polling", ""}}};
  auto slots = record_fields(r, v, "TrackedRoot", table);
  if (!slots) return std::unexpected(slots.error());
  // A root needs both entries: neither a missing path nor a missing polling flag is replaced by a
  // default.
  if (!(*slots)[0] || !(*slots)[1]) return missing_field(r, v, table, *slots);
  TrackedRoot out;
  if (auto st = assign((*slots)[0], out.path, [&](const NotationValue& x) { return r.text(x); }); !st)
    return std::unexpected(st.error());
  if (auto st = assign((*slots)[1], out.polling, [&](const NotationValue& x) { return r.boolean(x); }); !st)
    return std::unexpected(st.error());
  return out;
}

Result<AutoSave> read_auto_save(const Reader& r, const NotationValue& v) {
  // on_quit is still read for on_close, while serialize_auto_save writes on_close, so a load
  // followed by a save moves a text to the current name.
  static constexpr std::array<FieldName, 4> table = {
      {{"after_scanning", ""}, {"after_hashing", ""}, {"after_updates", ""}, {"on_close", "on_quit"}}};
  auto slots = record_fields(r, v, "AutoSave", table);
  if (!slots) return std::unexpected(slots.error());
  AutoSave out;
  // Here fields may be absent and keep AutoSave's defaults. Each further step runs only while `st`
  // is good, so the first error is the one returned.
  Status st = assign((*slots)[0], out.after_scanning,
                     [&](const NotationValue& x) { return r.variant<AfterScan>(x, "AfterScan", kAfterScan); });
  if (st) st = assign((*slots)[1], out.after_hashing, [&](const NotationValue& x) { return r.boolean(x); });
  if (st)
    st = assign((*slots)[2], out.after_updates,
                [&](const NotationValue& x) { return r.variant<AfterUpdates>(x, "AfterUpdates", kAfterUpdates); });
  if (st)
    st = assign((*slots)[3], out.on_close,
                [&](const NotationValue& x) { return r.variant<OnClose>(x, "OnClose", kOnClose); });
  if (!st) return std::unexpected(st.error());
  return out;
}

Result<std::set<std::string, PathOrder>> read_path_set(const Reader& r, const NotationValue& v) {
  // Read as a plain list first, so that a bad entry is reported at its own position before
  // anything goes into the set.
  auto paths = r.list(v, [&](const NotationValue& e) { return r.text(e); });
  if (!paths) return std::unexpected(paths.error());
  std::set<std::string, PathOrder> out;
  // PathOrder decides which paths are the same, so of several it treats as equal, the first one
  // read stays.
  for (std::string& p : *paths) out.insert(std::move(p));  // a path already there is dropped
  return out;
}

Result<std::map<std::string, std::vector<std::string>>> read_ignored(const Reader& r, const NotationValue& v) {
  if (v.kind != Kind::map) return r.error(v, "Expected a map");
  std::map<std::string, std::vector<std::string>> out;
  // The parser stores a map as key, value, key, value, hence the step of two: items 0 and 1 are
  // the first entry, items 2 and 3 the second.
  for (size_t i = 0; i + 1 < v.items.size(); i += 2) {
    auto key = r.text(v.items[i]);
    if (!key) return std::unexpected(key.error());
    auto paths = r.list(v.items[i + 1], [&](const NotationValue& e) { return r.text(e); });
    if (!paths) return std::unexpected(paths.error());
    out[std::move(*key)] = std::move(*paths);  // the list given last wins
  }
  return out;
}

// An entry's position is the slot number that deserialize uses, from s[0] for view_mode to s[19]
// for auto_save. Inserting or reordering entries means renumbering those uses; adding at the end
// does not. A renamed field keeps its former name as the alias, as show_grouping_panel does, so
// that earlier texts still load.
constexpr std::array<FieldName, 20> kPrefsFields = {{
    {"view_mode", ""},
    {"column_mode", ""},
    {"palette_mode", ""},
    {"show_drives_panel", ""},
    {"show_grouping_panel", "show_types_panel"},
    {"show_categories", ""},
    {"checkbox_selection", ""},
    {"column_visibility", ""},
    {"column_widths", ""},
    {"last_snapshot_path", ""},
    {"live_root", ""},
    {"tracked_roots", ""},
    {"size_format", ""},
    {"size_base_1000", ""},
    {"show_allocated_size", ""},
    {"duplicate_strategy", ""},
    {"keep_content_updated", ""},
    {"ignored_paths_by_root", ""},
    {"ui_language", ""},
    {"auto_save", ""},
}};

Status utf8_path(std::string_view path) {
  // NotationWriter::text would put U+FFFD in place of an ill-formed byte, and the path read back
  // would name something else. Refusing to write it avoids that silent change.
  if (!unicode::is_valid_utf8(path)) return fail(std::string(kInvalidUtf8Path));
  return {};
}

}  // namespace

ColumnVisibility PersistedAppPrefs::default_column_visibility() {
  // These codes are the starting point; the lists returned are what normalize_column_kinds makes
  // of them, called once for each of the three.
  ColumnVisibility lists{{0, 1, 2}, {0, 1, 4}, {0, 2, 5, 3, 4}};
  for (uint8_t which = 0; which < 3; ++which) normalize_column_kinds(lists, which);
  return lists;
}

// Absent fields keep the values of a fresh PersistedAppPrefs and unknown ones are ignored, but one
// malformed value refuses the whole text. The error then carries the line and column of that
// value.
Result<PersistedAppPrefs> PersistedAppPrefs::deserialize(std::string_view text) {
  auto document = parse_notation(text);
  if (!document) return std::unexpected(document.error());
  Reader r{text};
  auto slots = record_fields(r, *document, "PersistedAppPrefs", kPrefsFields);
  if (!slots) return std::unexpected(slots.error());
  // The slots point into `document`, so it has to live until the last assign below.
  const auto& s = *slots;
  PersistedAppPrefs p;
  auto boolean = [&](const NotationValue& x) { return r.boolean(x); };
  auto optional_path = [&](const NotationValue& x) { return r.optional_text(x); };
  // Type is an accepted name for Extension. It is not in kPaletteModes, so it is never written,
  // and the next save replaces it.
  static constexpr std::pair<std::string_view, PaletteMode> kPaletteExtra[] = {{"Type", PaletteMode::Extension}};
  // From here on each step runs only if the ones before succeeded, which keeps the first error in
  // `st`. A step without that test would overwrite an earlier failure with its own success.
  Status st = assign(s[0], p.view_mode,
                     [&](const NotationValue& x) { return r.variant<ViewMode>(x, "ViewMode", kViewModes); });
  if (st)
    st = assign(s[1], p.column_mode,
                [&](const NotationValue& x) { return r.variant<ColumnMode>(x, "ColumnMode", kColumnModes); });
  if (st)
    st = assign(s[2], p.palette_mode, [&](const NotationValue& x) {
      return r.variant<PaletteMode>(x, "PaletteMode", kPaletteModes, kPaletteExtra);
    });
  if (st) st = assign(s[3], p.show_drives_panel, boolean);
  if (st) st = assign(s[4], p.show_grouping_panel, boolean);
  if (st) st = assign(s[5], p.show_categories, boolean);
  if (st) st = assign(s[6], p.checkbox_selection, boolean);
  if (st)
    st = assign(s[7], p.column_visibility, [&](const NotationValue& x) { return read_column_visibility(r, x); });
  if (st) st = assign(s[8], p.column_widths, [&](const NotationValue& x) { return read_column_widths(r, x); });
  if (st) st = assign(s[9], p.last_snapshot_path, optional_path);
  if (st) st = assign(s[10], p.live_root, optional_path);
  // Each root goes through its own record reader; one bad root fails the list, and with it the
  // load.
  if (st)
    st = assign(s[11], p.tracked_roots, [&](const NotationValue& x) {
      return r.list(x, [&](const NotationValue& e) { return read_tracked_root(r, e); });
    });
  if (st)
    st = assign(s[12], p.size_format,
                [&](const NotationValue& x) { return r.variant<SizeFormat>(x, "SizeFormat", kSizeFormats); });
  if (st) st = assign(s[13], p.size_base_1000, boolean);
  if (st) st = assign(s[14], p.show_allocated_size, boolean);
  if (st)
    st = assign(s[15], p.duplicate_strategy, [&](const NotationValue& x) {
      return r.variant<DuplicateStrategy>(x, "DuplicateStrategy", kDuplicateStrategies);
    });
  // Stored as a list in the text and turned into a set here, so order and repeats in the text do
  // not matter.
  if (st) st = assign(s[16], p.keep_content_updated, [&](const NotationValue& x) { return read_path_set(r, x); });
  if (st) st = assign(s[17], p.ignored_paths_by_root, [&](const NotationValue& x) { return read_ignored(r, x); });
  // Any quoted text is accepted; whether such a language exists is not checked at this point.
  if (st) st = assign(s[18], p.ui_language, [&](const NotationValue& x) { return r.text(x); });
  if (st) st = assign(s[19], p.auto_save, [&](const NotationValue& x) { return read_auto_save(r, x); });
  // `p` may be half filled at this point; returning the error discards it.
  if (!st) return std::unexpected(st.error());
  return p;
}

void PersistedAppPrefs::serialize_column_visibility(const ColumnVisibility& lists, NotationWriter& w) {
  w.field("column_visibility");
  w.begin_record();
  // The names must be those in read_column_visibility's table, and all three are written even when
  // a list is empty, because the reader insists on each.
  for (auto [name, list] : {std::pair{"size", &lists.size}, {"files", &lists.files}, {"advanced", &lists.advanced}}) {
    w.field(name);
    w.begin_list();
    for (uint8_t code : *list) {
      w.element();
      w.unsigned_integer(code);
    }
    w.end_list();
  }
  w.end_record();
}

void PersistedAppPrefs::serialize_column_widths(const ColumnWidths& widths, NotationWriter& w) {
  w.field("column_widths");
  w.begin_record();
  for (auto [name, list] : {std::pair{"size", &widths.size}, {"files", &widths.files}, {"search", &widths.search}}) {
    w.field(name);
    w.begin_list();
    for (auto [code, width] : *list) {
      // The first element() announces the pair within the list, the two inside announce its parts,
      // each at its own bracket level. Code 2 with width 96.5 comes out as (2,96.5), and a second
      // pair gets its comma from the outer call.
      w.element();
      w.begin_pair();
      w.element();
      w.unsigned_integer(code);
      w.element();
      w.float32(width);
      w.end_pair();
    }
    w.end_list();
  }
  w.end_record();
}

Status PersistedAppPrefs::serialize_tracked_roots(const std::vector<TrackedRoot>& roots, NotationWriter& w) {
  w.field("tracked_roots");
  w.begin_list();
  for (const TrackedRoot& root : roots) {
    w.element();
    w.begin_record();
    w.field("path");
    // On failure the writer is left with an open list and record, so its text is unusable and the
    // caller has to drop it.
    if (auto st = utf8_path(root.path); !st) return st;
    w.text(root.path);
    w.field("polling");
    w.boolean(root.polling);
    w.end_record();
  }
  w.end_list();
  return {};
}

void PersistedAppPrefs::serialize_size_format(SizeFormat format, NotationWriter& w) {
  w.field("size_format");
  // Indexes the same table the reader searches, so the value must be one of the enumerators that
  // have a name there.
  w.variant(kSizeFormats[static_cast<size_t>(format)]);
}

void PersistedAppPrefs::serialize_duplicate_strategy(DuplicateStrategy strategy, NotationWriter& w) {
  w.field("duplicate_strategy");
  w.variant(kDuplicateStrategies[static_cast<size_t>(strategy)]);
}

Status PersistedAppPrefs::serialize_keep_content_updated(const std::set<std::string, PathOrder>& roots,
                                                        NotationWriter& w) {
  w.field("keep_content_updated");
  w.begin_list();
  // The set's order is the order written, so equal sets give equal text.
  for (const std::string& root : roots) {
    // Tested before the entry is announced, but the list is already open: after a failure the
    // writer's text is unfinished.
    if (auto st = utf8_path(root); !st) return st;
    w.element();
    w.text(root);
  }
  w.end_list();
  return {};
}

void PersistedAppPrefs::serialize_ignored_paths(const std::map<std::string, std::vector<std::string>>& ignored,
                                                NotationWriter& w) {
  w.field("ignored_paths_by_root");
  w.begin_map();
  // The map iterates in key order, so the same preferences give the same text each time. A root
  // with no ignored paths is still written, with an empty list.
  for (const auto& [root, paths] : ignored) {
    w.entry_key();
    w.text(root);
    w.entry_value();
    w.begin_list();
    for (const std::string& path : paths) {
      w.element();
      w.text(path);
    }
    w.end_list();
  }
  w.end_map();
}

void PersistedAppPrefs::serialize_ui_language(const std::string& language, NotationWriter& w) {
  w.field("ui_language");
  w.text(language);
}

void PersistedAppPrefs::serialize_auto_save(const AutoSave& policies, NotationWriter& w) {
  w.field("auto_save");
  w.begin_record();
  w.field("after_scanning");
  // Variants are written as bare names through `variant`, since the reader refuses quoted ones.
  w.variant(kAfterScan[static_cast<size_t>(policies.after_scanning)]);
  w.field("after_hashing");
  w.boolean(policies.after_hashing);
  w.field("after_updates");
  w.variant(kAfterUpdates[static_cast<size_t>(policies.after_updates)]);
  w.field("on_close");
  w.variant(kOnClose[static_cast<size_t>(policies.on_close)]);
  w.end_record();
}

// Writes all the fields of kPrefsFields, under their current names and not the aliases. The reader
// goes by name, so the order could change, but a name that differs from the table would be skipped
// on loading and its preference would fall back to the default without an error.
Status PersistedAppPrefs::serialize(NotationWriter& w) const {
  // Writes None or Some("..."), the two forms optional_text reads. The field's name is already out
  // when the path is tested, so a failure here also leaves the text unfinished.
  auto optional_path = [&](std::string_view name, const std::optional<std::string>& path) -> Status {
    w.field(name);
    if (!path) {
      w.none();
      return {};
    }
    if (auto st = utf8_path(*path); !st) return st;
    w.begin_some();
    w.text(*path);
    w.end_some();
    return {};
  };
  auto flag = [&](std::string_view name, bool value) {
    w.field(name);
    w.boolean(value);
  };
  // The record gets no name in front, which record_fields accepts.
  w.begin_record();
  w.field("view_mode");
  w.variant(kViewModes[static_cast<size_t>(view_mode)]);
  w.field("column_mode");
  w.variant(kColumnModes[static_cast<size_t>(column_mode)]);
  w.field("palette_mode");
  w.variant(kPaletteModes[static_cast<size_t>(palette_mode)]);
  flag("show_drives_panel", show_drives_panel);
  flag("show_grouping_panel", show_grouping_panel);
  flag("show_categories", show_categories);
  flag("checkbox_selection", checkbox_selection);
  serialize_column_visibility(column_visibility, w);
  serialize_column_widths(column_widths, w);
  // From here the steps that write checked paths can fail, and each failure returns at once.
  if (auto st = optional_path("last_snapshot_path", last_snapshot_path); !st) return st;
  if (auto st = optional_path("live_root", live_root); !st) return st;
  if (auto st = serialize_tracked_roots(tracked_roots, w); !st) return st;
  serialize_size_format(size_format, w);
  flag("size_base_1000", size_base_1000);
  flag("show_allocated_size", show_allocated_size);
  serialize_duplicate_strategy(duplicate_strategy, w);
  if (auto st = serialize_keep_content_updated(keep_content_updated, w); !st) return st;
  serialize_ignored_paths(ignored_paths_by_root, w);
  serialize_ui_language(ui_language, w);
  serialize_auto_save(auto_save, w);
  w.end_record();
  return {};
}

Result<std::string> PersistedAppPrefs::to_text() const {
  // The writer is local, so when serialize fails halfway its partial text is discarded here and
  // the caller gets the error alone.
  NotationWriter w;
  if (auto st = serialize(w); !st) return std::unexpected(st.error());
  return w.take();
}

}  // namespace qv
