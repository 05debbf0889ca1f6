#pragma once
// Icons: one glyph of the icon font, named by its code point (UTF-8 text),
// and whether the outlined cut is asked for. The program carries Debian's
// Material Icons font, which has one cut for both names and lacks a few
// newer code points; those are drawn with a glyph of like meaning
// (icon_glyph applies the substitution).
//
// The table below names every code point the interface uses; the font is
// baked with exactly these.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qv::ui {

struct Icon {
  std::string_view glyph;  // one code point of the icon font, UTF-8
  bool outlined = false;
  friend bool operator==(const Icon&, const Icon&) = default;
};

// "material-icons-outlined" for the outlined cut, else "material-icons".
std::string_view icon_font_family(bool outlined);

// The code point of a one-character UTF-8 text (0 when it is not one).
char32_t icon_code_point(std::string_view glyph);
// The code point drawn for `code_point`: itself, or its substitute when the
// font lacks it.
char32_t substitute_icon(char32_t code_point);
// The UTF-8 text drawn for an icon (substitution applied).
std::string icon_glyph(const Icon& icon);

// Every code point of the table, substitutes applied, for baking the font.
std::span<const char32_t> icon_code_points();

namespace icons {
// Window chrome.
inline constexpr Icon minimize{"\uE15B", true};
inline constexpr Icon maximize{"\uE3C6", true};
inline constexpr Icon restore{"\uE3E0", true};
inline constexpr Icon close{"\uE5CD", true};
// Welcome screen.
inline constexpr Icon arrow_upward{"\uE5D8", true};
inline constexpr Icon chevron_right{"\uE5CC", true};
inline constexpr Icon storage{"\uE1DB", false};
// Pickers and labels.
inline constexpr Icon expand_more{"\uE5CF", false};
inline constexpr Icon expand_less{"\uE5CE", false};
inline constexpr Icon folder{"\uE2C7", false};
inline constexpr Icon fixed_volume{"\uF80E", false};
inline constexpr Icon removable_volume{"\uF7A4", false};
inline constexpr Icon check{"\uE5CA", false};
inline constexpr Icon remove{"\uE15B", false};
// Sidebar default locations.
inline constexpr Icon home{"\uE9B2", false};
inline constexpr Icon apps{"\uE5C3", false};
inline constexpr Icon desktop{"\uE30C", false};
inline constexpr Icon download{"\uF090", false};
// Panels and status.
inline constexpr Icon hash_pending{"\uF49D", false};
inline constexpr Icon fingerprint{"\uE90D", false};
inline constexpr Icon warning{"\uF8B6", false};
inline constexpr Icon hourglass{"\uEFD6", true};
inline constexpr Icon sidebar{"\uF716", true};
inline constexpr Icon bottom_panel_open{"\uF729", true};
inline constexpr Icon bottom_panel_close{"\uF72A", true};
inline constexpr Icon pause{"\uE034", true};
inline constexpr Icon resume{"\uE037", true};
// The sidebar: a saved scan, ejecting a drive.
inline constexpr Icon history{"\uE8B3", true};
inline constexpr Icon eject{"\uE8FB", true};
inline constexpr Icon view_log{"\uE8D2", true};
inline constexpr Icon tasks{"\uE2E6", true};
inline constexpr Icon check_box{"\uE834", true};
inline constexpr Icon check_box_blank{"\uE835", true};
// Table rows.
inline constexpr Icon file{"\uE873", true};
inline constexpr Icon archive{"\uE1A1", true};
inline constexpr Icon hash_badge{"\uE9E0", true};
inline constexpr Icon link{"\uE250", true};
// Application commands.
inline constexpr Icon logout{"\uE9BA", true};
inline constexpr Icon terminal{"\uEB8E", true};
inline constexpr Icon search{"\uE8B6", true};
inline constexpr Icon tab_close{"\uF508", true};
inline constexpr Icon image{"\uE3F4", true};
inline constexpr Icon language{"\uE89E", true};
inline constexpr Icon stop{"\uE047", true};
inline constexpr Icon menu{"\uE5D2", true};
inline constexpr Icon data_usage{"\uE26B", true};
inline constexpr Icon numbers{"\uEAC7", true};
// The toolbar and the view modes.
inline constexpr Icon sidebar_shown{"\uF717", true};
inline constexpr Icon search_off{"\uEA76", true};
inline constexpr Icon category{"\uE574", true};
inline constexpr Icon developer{"\uE86F", true};
inline constexpr Icon view_tree{"\uE97A", true};
inline constexpr Icon view_list{"\uE896", true};
inline constexpr Icon view_map{"\uE871", true};
inline constexpr Icon view_ring{"\uE917", true};
inline constexpr Icon view_duplicates{"\uE14D", true};
// Snapshot commands.
inline constexpr Icon add{"\uE145", true};
inline constexpr Icon refresh{"\uE5D5", true};
inline constexpr Icon save{"\uE161", true};
inline constexpr Icon open_archive{"\uE2C8", true};
}  // namespace icons

}  // namespace qv::ui
