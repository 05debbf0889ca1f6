#pragma once
// The sidebar's status texts and tooltip texts. Every text is a message
// looked up now (l10n tr); times are seconds since 1970 UTC; paths become
// text with U+FFFD for ill-formed bytes. Nothing here fails: a time that is
// not positive gives "time-age-unknown", a time outside the calendar an
// empty date.
//
// Any thread (the message lookup is thread-safe).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app_fs/sidebar/sidebar_state.hpp"
#include "fsutils/format.hpp"

namespace qv {

// "59s", "1m", "23h" ("23h 59m" detailed), "364d" ("364d 23h"), "1y" ("1y 3d").
std::string compact_age_text(int64_t start, int64_t now, bool detailed);

// A saved file: its age; a location path: empty; a live view: its state
// word, with " · " and the age when the state asks for it.
std::string live_status_text(const SidebarEntryRef& entry, int64_t now, bool detailed);

// A saved file: its date ("%Y-%m-%d %H:%M UTC") and path on two lines; a
// location path: the path; a live view: its label, else its root.
std::string history_item_text(const SidebarEntryRef& entry);

// The usage hints on two lines ("Ctrl-click to add…", "Right-click…").
// `mac`: the command key is named "⌘".
std::string row_hint_text(bool mac = false);

// What a location row's tooltip shows (absent parts are skipped).
struct LocationTooltip {
  std::optional<std::string> title;
  bool unsaved = false;
  std::string_view path;
  const DriveInfo* drive = nullptr;
  std::optional<uint64_t> size;  // rows without a drive: the size of its primary snapshot
  std::optional<SidebarEntryRef> item;
  SizeFormat size_format = SizeFormat::Auto;
  bool size_base_1000 = true;
  bool mac = false;
};
// The tooltip's lines joined by line feeds: title, "side-unsaved-changes",
// the path, the drive usage ("{used} of {total}", used = total − min(total,
// available)) or the size, history_item_text, row_hint_text.
std::string location_row_tooltip_text(const LocationTooltip& tooltip);

// A history row's tooltip: history_item_text and row_hint_text, then
// "side-unsaved-changes" as a second label when unsaved (empty otherwise).
struct HistoryTooltip {
  std::string text;
  std::optional<std::string> unsaved;
};
HistoryTooltip history_row_tooltip_text(const SidebarEntryRef& entry, bool unsaved, bool mac = false);

// The add button's hover text and accessibility label: "side-add-location".
std::string add_location_label();

// The rows' remembered choice: one path for saved files and location
// paths, one for live views.
struct RememberedChoice {
  std::optional<std::string> path;
  std::optional<std::string> live_path;
};
// Whether `entry` is the remembered one (as paths; an absent path never matches).
bool history_item_matches(const SidebarEntryRef& entry, const RememberedChoice& choice);

}  // namespace qv
