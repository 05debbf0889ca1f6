#include "uiutils/imgui_ext/font_set.hpp"

#include <imgui.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <cmath>

#include "fsutils/unicode.hpp"
#include "uiutils/imgui_ext/font_data.hpp"

namespace qv::ui {
namespace {

// Text of the Latin, Greek and Cyrillic scripts and the punctuation and
// symbols the interface writes ("…", "—", "→", "×").
const ImWchar text_ranges[] = {
    0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000, 0x206F, 0x20A0, 0x20CF, 0x2100, 0x214F,
    0x2190, 0x21FF, 0x2200, 0x22FF, 0x2300, 0x23FF, 0x25A0, 0x25FF, 0x2700, 0x27BF, 0xFFFD, 0xFFFD, 0,
};

constexpr float proportional_sizes[] = {10, 12, 14, 16, 20};
constexpr float monospace_sizes[] = {12, 14};
constexpr float icon_sizes[] = {16, 24, 72};

void* unconst(std::span<const unsigned char> bytes) { return const_cast<unsigned char*>(bytes.data()); }

}  // namespace

FontSet::FontSet() = default;
FontSet::~FontSet() = default;

float FontSet::text_style_size(TextStyle style) {
  switch (style) {
    case TextStyle::Small: return 10;
    case TextStyle::Body: return 14;
    case TextStyle::Button: return 14;
    case TextStyle::Heading: return 20;
    case TextStyle::Monospace: return 12;
  }
  return 14;
}

FontFamily FontSet::text_style_family(TextStyle style) {
  return style == TextStyle::Monospace ? FontFamily::Monospace : FontFamily::Proportional;
}

std::vector<uint16_t> glyph_ranges(std::span<const char32_t> code_points) {
  std::vector<char32_t> sorted(code_points.begin(), code_points.end());
  std::erase_if(sorted, [](char32_t c) { return c == 0 || c > 0xFFFF; });
  std::sort(sorted.begin(), sorted.end());
  std::vector<uint16_t> ranges;
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t j = i;
    while (j + 1 < sorted.size() && sorted[j + 1] <= sorted[j] + 1) ++j;
    ranges.push_back(static_cast<uint16_t>(sorted[i]));
    ranges.push_back(static_cast<uint16_t>(sorted[j]));
    i = j + 1;
  }
  ranges.push_back(0);
  return ranges;
}

void FontSet::set_icon_code_points(std::span<const char32_t> code_points) { icon_ranges_ = glyph_ranges(code_points); }

void FontSet::add_fallback(std::shared_ptr<const std::vector<unsigned char>> bytes, int face_index,
                           std::vector<char32_t> code_points) {
  fallbacks_.push_back(Fallback{std::move(bytes), face_index, std::move(code_points), {}});
}

void FontSet::note_drawn_text(std::string_view text) const {
  if (fallbacks_.empty() || bakes_.empty() || bakes_.front().font == nullptr) return;
  if (glyph_tried_.empty()) glyph_tried_.assign(0x10000, false);
  const ImFont* font = bakes_.front().font;  // every text bake holds the same code points
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) < 0x80) continue;
    std::size_t pos = i;
    char32_t c = unicode::decode_one(text, pos);
    i = pos - 1;
    if (c > 0xFFFF || glyph_tried_[c]) continue;
    glyph_tried_[c] = true;
    if (c >= 0x2066 && c <= 0x2069) continue;  // isolation marks are dropped, never drawn
    if (font->FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr) glyphs_missing_.push_back(c);
  }
}

bool FontSet::take_rebuild_request(std::chrono::steady_clock::time_point now) {
  if (!rebuild_requested_ && !glyphs_missing_.empty() && now - last_build_ >= missing_glyph_interval) {
    glyphs_added_.insert(glyphs_added_.end(), glyphs_missing_.begin(), glyphs_missing_.end());
    glyphs_missing_.clear();
    rebuild_requested_ = true;
  }
  bool r = rebuild_requested_;
  rebuild_requested_ = false;
  return r;
}

bool FontSet::build(ImFontAtlas& atlas, float ppp) {
  static_assert(sizeof(ImWchar) == sizeof(uint16_t));
  atlas.Clear();
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags = 0;
  bakes_.clear();
  for (auto& fb : fallbacks_) {
    std::vector<char32_t> points = fb.code_points;
    points.insert(points.end(), glyphs_added_.begin(), glyphs_added_.end());
    fb.ranges = glyph_ranges(points);
  }
  // Fallback faces join a bake at the lowest priority: they only supply the
  // glyphs the bake's own font lacks.
  auto add_fallbacks = [&](float size) {
    for (const auto& fb : fallbacks_) {
      ImFontConfig fcfg;
      fcfg.FontDataOwnedByAtlas = false;
      fcfg.MergeMode = true;
      fcfg.FontNo = fb.face_index;
      atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(fb.bytes->data()), static_cast<int>(fb.bytes->size()),
                                 size * ppp, &fcfg, reinterpret_cast<const ImWchar*>(fb.ranges.data()));
    }
  };
  const bool have_icons = icon_ranges_.size() > 1;
  const auto* icon_ranges = reinterpret_cast<const ImWchar*>(icon_ranges_.data());

  auto add_icons = [&](float size, bool merge) {
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false;
    cfg.MergeMode = merge;
    cfg.GlyphOffset.y = std::round(0.05f * size * ppp);
    cfg.PixelSnapH = true;
    auto bytes = material_icons_ttf();
    return atlas.AddFontFromMemoryTTF(unconst(bytes), static_cast<int>(bytes.size()), size * ppp, &cfg, icon_ranges);
  };

  for (float size : proportional_sizes) {
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false;
    auto bytes = dejavu_sans_ttf();
    ImFont* font =
        atlas.AddFontFromMemoryTTF(unconst(bytes), static_cast<int>(bytes.size()), size * ppp, &cfg, text_ranges);
    add_fallbacks(size);
    if (have_icons) add_icons(size, true);
    bakes_.push_back(Bake{FontFamily::Proportional, size, font});
  }
  for (float size : monospace_sizes) {
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false;
    auto bytes = dejavu_sans_mono_ttf();
    ImFont* font =
        atlas.AddFontFromMemoryTTF(unconst(bytes), static_cast<int>(bytes.size()), size * ppp, &cfg, text_ranges);
    add_fallbacks(size);
    bakes_.push_back(Bake{FontFamily::Monospace, size, font});
  }
  if (have_icons) {
    for (float size : icon_sizes) bakes_.push_back(Bake{FontFamily::Icons, size, add_icons(size, false)});
  }
  const bool built = atlas.Build();
  // The interval counts from the end of a build: a slow bake must not make
  // the next one due at once.
  last_build_ = std::chrono::steady_clock::now();
  if (!built) return false;
  for (const auto& b : bakes_)
    if (b.font == nullptr || !b.font->IsLoaded()) return false;
  return true;
}

FontId FontSet::font(FontFamily family, float size) const {
  int best = -1;
  float best_distance = 0;
  for (std::size_t i = 0; i < bakes_.size(); ++i) {
    if (bakes_[i].family != family) continue;
    // Prefer the bake at or above the size: scaling down stays sharp.
    float d = bakes_[i].size >= size ? bakes_[i].size - size : (size - bakes_[i].size) * 2;
    if (best < 0 || d < best_distance) {
      best = static_cast<int>(i);
      best_distance = d;
    }
  }
  if (best < 0 && family == FontFamily::Icons) return font(FontFamily::Proportional, size);
  return FontId{static_cast<uint16_t>(std::max(best, 0))};
}

ImFont* FontSet::imfont(FontId id) const { return id.index < bakes_.size() ? bakes_[id.index].font : nullptr; }

float FontSet::baked_size(FontId id) const { return id.index < bakes_.size() ? bakes_[id.index].size : 14.0f; }

}  // namespace qv::ui
