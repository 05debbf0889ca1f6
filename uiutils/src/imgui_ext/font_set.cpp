/*
 * Bakes the interface fonts into ImGui's atlas at fixed sizes and adds glyphs they lack from
 * fallback faces while the program runs. Drawn text reports missing characters,
 * take_rebuild_request hands them to a worker thread that rasterises and places them, and update
 * copies the result into a reserved room of the atlas, or builds everything anew if it does not
 * fit. One job runs at a time and its result is used before the next starts, so its placements
 * stay valid. The wanted_, tried_ and not_found_ lists keep a glyph from being rasterised twice at
 * one scale.
 */
#include "uiutils/imgui_ext/font_set.hpp"

#include <imgui.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include "app_fs/app/repaint_requester.hpp"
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

// Bidirectional isolation marks: messages wrap their arguments in them,
// and text is drawn left to right anyway. They take no room.
constexpr char32_t isolation_marks[] = {0x2066, 0x2067, 0x2068, 0x2069};

void* unconst(std::span<const unsigned char> bytes) { return const_cast<unsigned char*>(bytes.data()); }

std::span<const unsigned char> face_bytes(FontFamily family) {
  switch (family) {
    case FontFamily::Proportional: return dejavu_sans_ttf();
    case FontFamily::Monospace: return dejavu_sans_mono_ttf();
    case FontFamily::Icons: return material_icons_ttf();
  }
  return dejavu_sans_ttf();
}

// The embedded bytes did not come from ImGui's allocator, so the atlas must not take ownership and
// free them. Icons sit lower by a twentieth of their size, rounded to whole pixels: 24 points at 2
// pixels per point give 2.4, so 2.
ImFontConfig face_config(FontFamily family, float size, float ppp, bool merge) {
  ImFontConfig cfg;
  cfg.FontDataOwnedByAtlas = false;
  cfg.MergeMode = merge;
  if (family == FontFamily::Icons) {
    cfg.GlyphOffset.y = std::round(0.05f * size * ppp);
    cfg.PixelSnapH = true;
  }
  return cfg;
}

// How far below the line a bake's Latin letters and marks reach.
float latin_overhang_below(const ImFont& font) {
  float bottom = font.FontSize;
  for (const ImFontGlyph& g : font.Glyphs)
    if (g.Codepoint < 0x0250 && g.Visible) bottom = std::max(bottom, g.Y1);
  return bottom - font.FontSize;
}

void sorted_insert(std::vector<char32_t>& into, std::span<const char32_t> more) {
  into.insert(into.end(), more.begin(), more.end());
  std::sort(into.begin(), into.end());
  into.erase(std::unique(into.begin(), into.end()), into.end());
}

// Room kept in the window's atlas: 2048 × 2560 pixels hold the common CJK
// characters at every text bake and as many again.
constexpr int room_width = 2048, room_rows = 2560;
// Without room (windowless tests), fallback glyphs get a room just their size.
constexpr int tight_width = 1024;

}  // namespace

// A background rasterisation and its results. It lives on the heap, so the pointer the thread
// holds stays good when the unique_ptr moves into job_, and it must outlive the thread.
struct FontSet::Job {
  std::thread thread;
  std::mutex mutex;
  bool done = false;  // guarded by mutex, as the results
  GlyphStore glyphs;
  std::optional<std::unordered_map<uint32_t, ShelfPlace>> places;  // none: they do not fit
  ShelfPacker packer;
  std::vector<char32_t> not_found;
};

struct FontSet::Placed {
  GlyphStore glyphs;
  std::optional<std::unordered_map<uint32_t, ShelfPlace>> places;
  ShelfPacker packer;
};

FontSet::FontSet() = default;

// The thread writes into the Job, and destroying a joinable std::thread ends the program, so the
// job is waited for here.
FontSet::~FontSet() {
  if (job_ && job_->thread.joinable()) job_->thread.join();
}

// Each size here is also a baked size of its family, so these styles get a bake of exactly their
// size; one outside the tables would be scaled from a neighbour.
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

// Turns code points into ImGui's range list: inclusive pairs closed by a 0. A zero would end the
// list early and values above 0xFFFF do not fit 16 bits, so both are dropped. {5, 3, 4, 4, 9}
// gives 3, 5, 9, 9, 0; no code points give just the 0, which build reads as having no icons.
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

// Stores the face and queues code points; rasterising waits for take_rebuild_request or build. The
// three lists may overlap, as take_wanted removes duplicates.
void FontSet::add_fallback(std::shared_ptr<const std::vector<unsigned char>> bytes, int face_index,
                           std::vector<char32_t> code_points) {
  faces_.push_back(FallbackFace{std::move(bytes), face_index});
  wanted_.insert(wanted_.end(), code_points.begin(), code_points.end());
  // What no earlier face had may be in this one, and what was drawn while
  // there was no face has waited long enough.
  wanted_.insert(wanted_.end(), not_found_.begin(), not_found_.end());
  not_found_.clear();
  wanted_.insert(wanted_.end(), glyphs_missing_.begin(), glyphs_missing_.end());
  glyphs_missing_.clear();
}

// Keeps the cost low for text seen again and again: ASCII is skipped, and glyph_tried_ lets every
// other 16-bit character be looked up just once. Before the first build it returns without marking
// anything as seen.
void FontSet::note_drawn_text(std::string_view text) const {
  if (bakes_.empty() || bakes_.front().font == nullptr) return;
  if (glyph_tried_.empty()) glyph_tried_.assign(0x10000, false);
  const ImFont* font = bakes_.front().font;  // every text bake holds the same code points
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) < 0x80) continue;
    std::size_t pos = i;
    char32_t c = unicode::decode_one(text, pos);
    i = pos - 1;
    if (c > 0xFFFF || glyph_tried_[c]) continue;
    glyph_tried_[c] = true;
    if (font->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr) continue;
    glyphs_missing_.push_back(c);
    if (faces_.empty() && unicode::is_cjk_code_point(c)) wants_cjk_ = true;
  }
}

// Pixel sizes of the text bakes in bakes_ order, icons left out. add_to_atlas pairs the rasterised
// lists with the bakes by counting in this same order, so both must skip the same bakes.
std::vector<float> FontSet::fallback_sizes() const {
  std::vector<float> sizes;
  for (const Bake& b : bakes_)
    if (b.family != FontFamily::Icons) sizes.push_back(b.size * pixels_per_point_);
  return sizes;
}

// Empties wanted_ and returns, sorted and without duplicates, what was not tried before, marking
// it tried at once. With wanted_ {7, 5, 7} and tried_ {5}, it returns {7} and tried_ becomes {5,
// 7}. The binary search needs tried_ sorted, which sorted_insert and the removals elsewhere
// preserve.
std::vector<char32_t> FontSet::take_wanted() {
  std::vector<char32_t> points;
  std::swap(points, wanted_);
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  std::erase_if(points, [&](char32_t c) { return std::binary_search(tried_.begin(), tried_.end(), c); });
  sorted_insert(tried_, points);
  return points;
}

// The lambda owns copies of the faces, sizes and packer, so the thread touches no member of
// FontSet. No other job may be running or waiting to be placed: two jobs packing from the same
// packer_ would claim the same spots.
void FontSet::start_job() {
  std::vector<char32_t> points = take_wanted();
  if (points.empty()) return;
  auto job = std::make_unique<Job>();
  Job* j = job.get();
  j->thread = std::thread([j, faces = faces_, points = std::move(points), sizes = fallback_sizes(), packer = packer_,
                           wake = wake_]() mutable {
    GlyphStore glyphs;
    std::vector<char32_t> not_found = rasterize_fallback_glyphs(faces, points, sizes, glyphs);
    auto places = place_bitmaps(packer, glyphs);
    {
      std::lock_guard lock(j->mutex);
      j->glyphs = std::move(glyphs);
      j->places = std::move(places);
      j->packer = packer;
      j->not_found = std::move(not_found);
      j->done = true;
    }
    if (wake) wake->request_repaint();
  });
  job_ = std::move(job);
}

// Returns at once while the thread is still rasterising. After done is seen, the join lets the
// results be moved out without the lock; wait_for_glyphs may have joined already.
void FontSet::take_finished_job() {
  if (!job_) return;
  {
    std::lock_guard lock(job_->mutex);
    if (!job_->done) return;
  }
  if (job_->thread.joinable()) job_->thread.join();
  for (char32_t c : job_->not_found) {
    // Characters no face had leave tried_, so that they can be asked for again when add_fallback
    // brings another face.
    tried_.erase(std::remove(tried_.begin(), tried_.end(), c), tried_.end());
    not_found_.push_back(c);
  }
  placed_ = std::make_unique<Placed>(Placed{std::move(job_->glyphs), std::move(job_->places), job_->packer});
  job_.reset();
}

// Collects a finished job, starts the next, and returns true when update has work. Characters
// found missing while drawing wait until missing_glyph_interval has passed since the last change,
// which gathers them into batches; those already in wanted_ start without that wait.
bool FontSet::take_rebuild_request(std::chrono::steady_clock::time_point now) {
  take_finished_job();
  if (!job_ && !placed_ && pixels_per_point_ > 0 && !faces_.empty()) {
    if (!glyphs_missing_.empty() && now - last_change_ >= missing_glyph_interval) {
      wanted_.insert(wanted_.end(), glyphs_missing_.begin(), glyphs_missing_.end());
      glyphs_missing_.clear();
    }
    if (!wanted_.empty()) start_job();
  }
  return rebuild_requested_ || placed_ != nullptr;
}

bool FontSet::glyphs_pending() const {
  return fallbacks_expected_ || job_ != nullptr || placed_ != nullptr ||
         (!faces_.empty() && (!wanted_.empty() || !glyphs_missing_.empty()));
}

void FontSet::wait_for_glyphs() {
  if (job_ && job_->thread.joinable()) job_->thread.join();
}

// Copies placed bitmaps into the room and registers the glyphs with the text bakes, widening
// change to the rows touched, end_row exclusive. Places are relative to the room's corner, hence
// room_x_ and room_y_.
void FontSet::add_to_atlas(ImFontAtlas& atlas, const GlyphStore& glyphs,
                           const std::unordered_map<uint32_t, ShelfPlace>& places, AtlasChange& change) {
  if (atlas.TexPixelsAlpha8 == nullptr) return;
  // The bitmaps into the room.
  int first = INT_MAX, end = 0;
  for (const auto& bake : glyphs.bakes)
    for (const GlyphImage& g : bake) {
      if (g.width == 0 || g.height == 0) continue;
      const auto at = places.find(g.bitmap);
      if (at == places.end()) continue;
      const int x = room_x_ + at->second.x, y = room_y_ + at->second.y;
      if (y < first) first = y;
      if (y + g.height > end) end = y + g.height;
      for (int row = 0; row < g.height; ++row)
        std::memcpy(atlas.TexPixelsAlpha8 + std::size_t(y + row) * atlas.TexWidth + x,
                    glyphs.pixels.data() + g.bitmap + std::size_t(row) * g.width, g.width);
    }
  if (end > first) {
    change.first_row = change.end_row > change.first_row ? std::min(change.first_row, first) : first;
    change.end_row = std::max(change.end_row, end);
  }
  // The glyphs into each text bake, behind its own.
  const float su = 1.0f / static_cast<float>(atlas.TexWidth), sv = 1.0f / static_cast<float>(atlas.TexHeight);
  std::size_t target = 0;
  for (Bake& b : bakes_) {
    if (b.family == FontFamily::Icons) continue;
    const std::size_t t = target++;
    ImFont* font = b.font;
    if (font == nullptr || t >= glyphs.bakes.size()) continue;
    const float down = std::round(b.ascent);
    bool whole_table = false;  // the glyph list moved, or a code point beyond the index
    for (const GlyphImage& g : glyphs.bakes[t]) {
      if (g.code_point > 0xFFFF || font->FindGlyphNoFallback(static_cast<ImWchar>(g.code_point)) != nullptr) continue;
      float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
      if (const auto at = places.find(g.bitmap); g.width > 0 && g.height > 0 && at != places.end()) {
        u0 = static_cast<float>(room_x_ + at->second.x) * su;
        v0 = static_cast<float>(room_y_ + at->second.y) * sv;
        u1 = static_cast<float>(room_x_ + at->second.x + g.width) * su;
        v1 = static_cast<float>(room_y_ + at->second.y + g.height) * sv;
      }
      // A full list is reallocated by the next AddGlyph, and ImGui's font keeps a pointer into it
      // for the fallback glyph, so the whole table must be rebuilt then. Tested before the call,
      // while the old capacity still shows.
      if (font->Glyphs.Size == font->Glyphs.Capacity) whole_table = true;
      font->AddGlyph(nullptr, static_cast<ImWchar>(g.code_point), g.x0, g.y0 + down, g.x1, g.y1 + down, u0, v0, u1, v1,
                     g.advance);
      const int c = static_cast<int>(g.code_point);
      if (whole_table || c >= font->IndexLookup.Size) {
        whole_table = true;
        continue;
      }
      // The index in place: no allocation, the glyph list kept where it is.
      font->IndexLookup[c] = static_cast<ImWchar>(font->Glyphs.Size - 1);
      font->IndexAdvanceX[c] = g.advance;
      const int page = c / 4096;
      // One bit per 4096 code points, which ImGui uses to pass over unused pages: 0x4E2D is on
      // page 4, so bit 4 of byte 0.
      font->Used4kPagesMap[page >> 3] |= static_cast<ImU8>(1 << (page & 7));
    }
    // AddGlyph marks the tables dirty; where the entries were written by hand above, the mark is
    // cleared instead of rebuilding.
    if (whole_table)
      font->BuildLookupTable();
    else
      font->DirtyLookupTables = false;
  }
}

// Returns what changed: a span of rows after glyphs were added in place, or a first member of true
// after a build, when the ImFont pointers are new. A finished job goes into the room only if its
// bitmaps fit and no rebuild is due; otherwise its glyphs join fallback_ first and the build
// places them.
AtlasChange FontSet::update(ImFontAtlas& atlas) {
  AtlasChange change;
  take_finished_job();
  if (placed_) {
    std::unique_ptr<Placed> p = std::move(placed_);
    if (!rebuild_requested_ && p->places && packer_.height() > 0) {
      add_to_atlas(atlas, p->glyphs, *p->places, change);
      packer_ = p->packer;
    } else {
      rebuild_requested_ = true;  // no room: baked anew with them
    }
    fallback_.append(p->glyphs);
  }
  if (rebuild_requested_) {
    rebuild_requested_ = false;
    build(atlas, pixels_per_point_ > 0 ? pixels_per_point_ : 1.0f);
    change = AtlasChange{true, 0, 0};
  }
  last_change_ = std::chrono::steady_clock::now();
  return change;
}

// Makes the atlas from scratch in a fixed order: gather and measure the fallback glyphs, add the
// fonts and the room, bake, then fill the room. Returns false when the bake, the room or a font
// fails.
bool FontSet::build(ImFontAtlas& atlas, float ppp) {
  static_assert(sizeof(ImWchar) == sizeof(uint16_t));
  // A running job packs for the atlas about to be cleared, so its glyphs are kept but its
  // placements dropped.
  wait_for_glyphs();
  take_finished_job();
  if (placed_) {
    fallback_.append(placed_->glyphs);
    placed_.reset();
  }
  if (ppp != pixels_per_point_) {
    // Fallback glyphs are made for the bakes of one scale.
    wanted_.insert(wanted_.end(), tried_.begin(), tried_.end());
    tried_.clear();
    fallback_ = GlyphStore{};
  }
  pixels_per_point_ = ppp;
  std::vector<Bake> bakes;
  for (float size : proportional_sizes) bakes.push_back(Bake{FontFamily::Proportional, size});
  for (float size : monospace_sizes) bakes.push_back(Bake{FontFamily::Monospace, size});
  const bool have_icons = icon_ranges_.size() > 1;
  if (have_icons)
    for (float size : icon_sizes) bakes.push_back(Bake{FontFamily::Icons, size});
  bakes_ = bakes;

  // Fallback glyphs not rasterised yet, here.
  if (!faces_.empty()) {
    const std::vector<char32_t> points = take_wanted();
    if (!points.empty()) {
      GlyphStore more;
      const std::vector<char32_t> not_found = rasterize_fallback_glyphs(faces_, points, fallback_sizes(), more);
      for (char32_t c : not_found) tried_.erase(std::remove(tried_.begin(), tried_.end(), c), tried_.end());
      not_found_.insert(not_found_.end(), not_found.begin(), not_found.end());
      fallback_.append(more);
    }
  }
  // The room: what the fallback glyphs take, and in the window's atlas
  // twice that and at least room_rows more.
  const int width = static_cast<int>(std::lround((keep_room_ ? room_width : tight_width) * ppp));
  // A trial packing into a practically endless height, just to count the rows used. At one pixel
  // per point, 300 rows needed still reserve 2560, and 2000 reserve 4000.
  ShelfPacker measure(width, 1 << 30);
  place_bitmaps(measure, fallback_);
  const int needed = fallback_.pixels.empty() ? 0 : measure.used_rows();
  const int rows = keep_room_ ? std::max(static_cast<int>(std::lround(room_rows * ppp)), 2 * needed) : needed;

  // Frees the old ImFont objects: pointers handed out by imfont are dead from here on, and bakes_
  // gets new ones below.
  atlas.Clear();
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags = 0;
  atlas.TexDesiredWidth = rows > 0 ? width : 0;
  // ImGui keeps the pointer, not a copy of the ranges, so icon_ranges_ must not change until Build
  // is done.
  const auto* icon_ranges = reinterpret_cast<const ImWchar*>(icon_ranges_.data());
  auto add = [&](FontFamily family, float size, bool merge, const ImWchar* ranges) {
    const ImFontConfig cfg = face_config(family, size, ppp, merge);
    const auto bytes = face_bytes(family);
    return atlas.AddFontFromMemoryTTF(unconst(bytes), static_cast<int>(bytes.size()), size * ppp, &cfg, ranges);
  };
  for (Bake& b : bakes_) {
    b.font = add(b.family, b.size, false, b.family == FontFamily::Icons ? icon_ranges : text_ranges);
    // Merge mode adds to the font added last, so the icons must directly follow their text font.
    if (b.family == FontFamily::Proportional && have_icons) add(FontFamily::Icons, b.size, true, icon_ranges);
  }
  const int room = rows > 0 ? atlas.AddCustomRectRegular(width, rows) : -1;
  const bool built = atlas.Build();
  // The interval counts from the end of a build: a slow bake must not make
  // the next one due at once.
  last_change_ = std::chrono::steady_clock::now();
  if (!built || atlas.TexPixelsAlpha8 == nullptr) return false;
  packer_ = ShelfPacker();
  room_x_ = room_y_ = 0;
  if (room >= 0) {
    const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(room);
    if (!r->IsPacked()) return false;
    room_x_ = r->X;
    room_y_ = r->Y;
    packer_ = ShelfPacker(width, rows);
  }
  // Each text bake: its overhang, room in its glyph list for the glyphs
  // the room can take (touched now, so adding them later touches no fresh
  // memory), and the isolation marks, which take no room.
  const int spare = keep_room_ ? static_cast<int>(std::lround(width * double(rows) / (1000.0 * ppp * ppp))) : 0;
  for (Bake& b : bakes_) {
    if (b.font == nullptr || !b.font->IsLoaded()) return false;
    b.ascent = b.font->Ascent;
    if (b.family == FontFamily::Icons) continue;
    b.overhang_below = latin_overhang_below(*b.font) / ppp;
    for (char32_t mark : isolation_marks)
      if (b.font->FindGlyphNoFallback(static_cast<ImWchar>(mark)) == nullptr)
        b.font->AddGlyph(nullptr, static_cast<ImWchar>(mark), 0, 0, 0, 0, 0, 0, 0, 0, 0);
    ImVector<ImFontGlyph>& glyphs = b.font->Glyphs;
    glyphs.reserve(glyphs.Size + spare + 1);
    std::memset(static_cast<void*>(glyphs.Data + glyphs.Size), 0,
                sizeof(ImFontGlyph) * static_cast<std::size_t>(glyphs.Capacity - glyphs.Size));
    b.font->BuildLookupTable();
  }
  // The fallback glyphs into the room.
  if (room >= 0 && !fallback_.pixels.empty()) {
    AtlasChange ignored;
    // Packs with packer_ itself, not the trial one, so later jobs start behind these glyphs. The
    // changed rows are ignored because update reports a build as a change of the whole atlas.
    if (auto places = place_bitmaps(packer_, fallback_)) add_to_atlas(atlas, fallback_, *places, ignored);
  } else if (!fallback_.bakes.empty()) {
    AtlasChange ignored;
    add_to_atlas(atlas, fallback_, {}, ignored);  // glyphs without pixels (spaces) only
  }
  return true;
}

// Picks the nearest bake, counting the distance to a smaller one double: 13 takes 14 (1 against
// 2), 17 takes 16 (2 against 3). Without icon bakes, icons come from the proportional ones; before
// any build the index is 0, for which imfont returns null.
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

// Scales the bake's overhang to the drawn size: 2 points at a 20-point bake are 1 at size 10. An
// unknown or null font gives 0.
float FontSet::overhang_below(const ImFont* font, float size) const {
  for (const Bake& b : bakes_)
    if (b.font == font && font != nullptr) return b.overhang_below * size / b.size;
  return 0.0f;
}

}  // namespace qv::ui
