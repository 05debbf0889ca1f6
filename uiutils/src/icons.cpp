/*
 * Turns the interface's icons into the code points and UTF-8 strings to draw, swapping the code
 * points listed in substitutes. icon_glyph and icon_code_points share the same decoding and
 * substitution, so for the icons in the table the list holds exactly the code points that the
 * strings contain.
 */
#include "uiutils/icons.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "fsutils/unicode.hpp"

namespace qv::ui {
namespace {

// Code points of the interface that Debian's font lacks, and what is drawn
// instead.
constexpr std::pair<char32_t, char32_t> substitutes[] = {
    {0xF80E, 0xE1DB},  // fixed volume: storage
    {0xF7A4, 0xE1E0},  // removable volume: usb
    {0xF49D, 0xE88B},  // not hashed yet: hourglass_empty
    {0xF8B6, 0xE002},  // warning
    {0xF716, 0xE5D2},  // sidebar: menu
    {0xF717, 0xE9BD},  // sidebar shown: menu_open
    {0xF729, 0xE5CE},  // open the bottom panel: expand_less
    {0xF72A, 0xE5CF},  // close the bottom panel: expand_more
    {0xF508, 0xE5C9},  // close the snapshot: cancel
};

// The source of icon_code_points: an icon absent here still gets a string from icon_glyph, but its
// code point is not listed unless another entry yields the same one.
constexpr Icon table[] = {
    icons::minimize,    icons::maximize,     icons::restore,      icons::close,           icons::arrow_upward,
    icons::storage,     icons::expand_more,  icons::expand_less,  icons::folder,          icons::fixed_volume,
    icons::removable_volume, icons::check,   icons::remove,       icons::home,            icons::apps,
    icons::desktop,     icons::download,     icons::hash_pending, icons::fingerprint,     icons::warning,
    icons::hourglass,   icons::sidebar,      icons::bottom_panel_open, icons::bottom_panel_close,
    icons::file,        icons::archive,      icons::hash_badge,   icons::link,
    icons::logout,      icons::terminal,     icons::search,       icons::tab_close,       icons::image,
    icons::language,    icons::stop,         icons::menu,         icons::data_usage,      icons::numbers,
    icons::add, icons::refresh, icons::save, icons::open_archive,
    icons::chevron_right, icons::sidebar_shown, icons::search_off, icons::category, icons::developer,
    icons::view_tree, icons::view_list, icons::view_map, icons::view_ring, icons::view_duplicates,
    icons::pause, icons::resume, icons::view_log, icons::tasks, icons::check_box, icons::check_box_blank,
    icons::history, icons::eject,
};

}  // namespace

std::string_view icon_font_family(bool outlined) { return outlined ? "material-icons-outlined" : "material-icons"; }

// Decodes one UTF-8 character that must fill the whole string: the lead byte has to match the
// length, and other input, the empty string included, gives 0. The bytes EE 87 9B give 0xE000 |
// 0x1C0 | 0x1B = 0xE1DB.
char32_t icon_code_point(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.size() == 1 && b(0) < 0x80) return b(0);
  if (s.size() == 2 && (b(0) >> 5) == 0x6) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  if (s.size() == 3 && (b(0) >> 4) == 0xE) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  if (s.size() == 4 && (b(0) >> 3) == 0x1E)
    return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  return 0;
}

// One pass only: a replacement is not looked up again, and a code point without an entry comes
// back unchanged.
char32_t substitute_icon(char32_t c) {
  for (auto [from, to] : substitutes)
    if (from == c) return to;
  return c;
}

std::string icon_glyph(const Icon& icon) {
  std::string out;
  unicode::append_utf8(out, substitute_icon(icon_code_point(icon.glyph)));
  return out;
}

std::span<const char32_t> icon_code_points() {
  // Built on the first call and kept until the program ends, so the returned span stays valid.
  static const auto points = [] {
    std::vector<char32_t> v;
    for (const Icon& i : table) v.push_back(substitute_icon(icon_code_point(i.glyph)));
    std::sort(v.begin(), v.end());
    // Two icons can end in the same code point, and unique drops only equal neighbours, so the
    // sort has to come first.
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
  }();
  return points;
}

}  // namespace qv::ui
