/*
 * Drives a real toolkit context frame by frame and lets tests look at what was drawn. Scripted
 * input only queues events in the bridge; frame() moves the clock, feeds the input in, runs the
 * draw function and renders. filled_at and cut_glyphs then read the triangles of that render, so
 * they describe the last frame until the next one runs. The font atlas is shared by successive
 * instances and outlives each ImGui context made over it.
 */
#include "uiutils/testing/headless_ui.hpp"

#include <imgui.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "uiutils/icons.hpp"
#include "uiutils/imgui_ext/frame.hpp"
#include "uiutils/theme.hpp"

namespace qv::ui::testing {
namespace {

// Whether the next shared fonts keep room for fallback glyphs.
bool& keep_room() {
  // Read only when the shared fonts are built; a later change has no effect on fonts that already
  // exist.
  static bool keep = false;
  return keep;
}

// The atlas is declared first and so destroyed last, after the fonts built into it.
struct SharedFonts {
  ImFontAtlas atlas;
  FontSet fonts;
  SharedFonts() {
    // Both settings precede build() so that they apply to this atlas. A failed build throws, which
    // stops a test before it measures missing glyphs.
    fonts.set_icon_code_points(icon_code_points());
    fonts.keep_room_for_fallbacks(keep_room());
    if (!fonts.build(atlas)) throw std::runtime_error("the embedded fonts do not build");
    texture();
  }
  // As the shell does between frames (there is no texture to update here).
  void update() {
    if (fonts.update(atlas).rebuilt) texture();
  }
  // Draw data needs a texture id only.
  void texture() { atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1))); }
};

// Kept apart from shared_fonts() so that reset_fonts can empty the holder without building
// anything.
std::unique_ptr<SharedFonts>& shared_fonts_holder() {
  static std::unique_ptr<SharedFonts> fonts;
  return fonts;
}

// Builds on first use. If the constructor throws, the holder stays empty and the next call tries
// again.
SharedFonts& shared_fonts() {
  auto& fonts = shared_fonts_holder();
  if (!fonts) fonts = std::make_unique<SharedFonts>();
  return *fonts;
}

}  // namespace

HeadlessUi::HeadlessUi() {
  SharedFonts& shared = shared_fonts();
  // A context given an atlas does not own it, so destroying the context leaves the fonts for the
  // next instance.
  context_ = ImGui::CreateContext(&shared.atlas);
  ImGui::SetCurrentContext(context_);
  configure_toolkit();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(width, height);
  // As the GL3 renderer does: draw lists past 65,535 vertices go on in new
  // commands with a vertex offset instead of overflowing 16-bit indices.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  io.FontDefault = shared.fonts.imfont(shared.fonts.style_font(TextStyle::Body));
  // ImGui keeps this address for the context's life; the class cannot be copied, so the string
  // stays in place.
  io.ClipboardUserData = &clipboard_;
  // Neither lambda captures anything, because ImGui takes plain function pointers; the string
  // arrives through the user pointer.
  io.SetClipboardTextFn = [](void* user, const char* text) { *static_cast<std::string*>(user) = text; };
  io.GetClipboardTextFn = [](void* user) { return static_cast<std::string*>(user)->c_str(); };
  apply_theme(ImGui::GetStyle(), theme_visuals(false));
  ui_ = std::make_unique<UiContext>([this] { return clock_.now; }, nullptr, shared.fonts, viewport_);
  ui_->a11y().set_recording(true);
}

HeadlessUi::~HeadlessUi() {
  // Reset by hand while the ImGui context still exists; as a member it would otherwise be
  // destroyed only after this body had run.
  ui_.reset();
  ImGui::DestroyContext(context_);
}

FontSet& HeadlessUi::fonts() { return shared_fonts().fonts; }

void HeadlessUi::reset_fonts(bool room_for_fallbacks) {
  shared_fonts_holder().reset();
  keep_room() = room_for_fallbacks;
}

void HeadlessUi::move(float x, float y) { bridge_.push(RawEvent::mouse_move(x, y)); }
void HeadlessUi::press(int button, Modifiers mods) { bridge_.push(RawEvent::mouse_button(button, true, mods)); }
void HeadlessUi::release(int button, Modifiers mods) { bridge_.push(RawEvent::mouse_button(button, false, mods)); }
void HeadlessUi::click(float x, float y, int button) {
  move(x, y);
  press(button);
  release(button);
}
void HeadlessUi::key(Key k, Modifiers mods) {
  key_down(k, mods);
  key_up(k, mods);
}
void HeadlessUi::key_down(Key k, Modifiers mods) { bridge_.push(RawEvent::key_event(k, true, mods)); }
void HeadlessUi::key_up(Key k, Modifiers mods) { bridge_.push(RawEvent::key_event(k, false, mods)); }
// Splits the text by lead byte and queues one event per code point. A lead byte of 0xC3 shifted
// right by 5 is 6, so it takes two bytes. The input must be valid UTF-8, as a stray continuation
// byte would count as the start of four.
void HeadlessUi::text(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : 4;
    bridge_.push(RawEvent::text(icon_code_point(utf8.substr(i, n))));
    i += n;
  }
}
void HeadlessUi::scroll(float notches) { bridge_.push(RawEvent::scroll(0, notches)); }

bool HeadlessUi::frame(const DrawFn& draw) {
  ImGui::SetCurrentContext(context_);
  // Fonts change before the frame begins, because ImGui locks the atlas during one. The default
  // font is looked up again since a rebuild can replace it.
  if (fonts().take_rebuild_request()) {
    shared_fonts().update();
    ImGui::GetIO().FontDefault = fonts().imfont(fonts().style_font(TextStyle::Body));
  }
  clock_.advance(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<float>(frame_seconds)));
  // This frame serves any repaint due by now, so a later repaint_due() does not report it again.
  ui_->repaint_handle()->take_due(clock_.now);
  const bool more = begin_ui_frame(*ui_, bridge_, frame_seconds, size_.first, size_.second);
  if (draw) draw(*ui_);
  end_ui_frame(*ui_, bridge_);
  ++frames_;
  return more || bridge_.pending();
}

// Runs at least one frame, even with a limit of 0. A result equal to the limit does not tell
// whether input is still waiting.
int HeadlessUi::settle(const DrawFn& draw, int limit) {
  int n = 0;
  do {
    ++n;
  } while (frame(draw) && n < limit);
  return n;
}

bool HeadlessUi::repaint_due() { return ui_->repaint_handle()->take_due(clock_.now); }

namespace {

// Calls `f(cmd, a, b, c)` for every triangle drawn in the last frame, in
// drawing order, with the command that clips it.
template <class F>
void for_each_triangle(F&& f) {
  // There is no draw data before the first render; callers then see no triangles.
  ImDrawData* data = ImGui::GetDrawData();
  if (data == nullptr) return;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      // Callback commands carry no triangles.
      if (cmd.UserCallback != nullptr) continue;
      auto vertex = [&](unsigned i) -> const ImDrawVert& {
        // Indices count from the command's vertex offset: offset 65,000 and index 10 mean vertex
        // 65,010.
        return list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + i]];
      };
      for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) f(cmd, vertex(i), vertex(i + 1), vertex(i + 2));
    }
  }
}

}  // namespace

std::optional<uint32_t> HeadlessUi::filled_at(float x, float y) const {
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  std::optional<uint32_t> found;
  // The sign tells on which side of the line from a to b the point lies; 0 means on it.
  auto side = [](ImVec2 a, ImVec2 b, float px, float py) { return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x); };
  for_each_triangle([&](const ImDrawCmd& cmd, const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c) {
    if (x < cmd.ClipRect.x || y < cmd.ClipRect.y || x >= cmd.ClipRect.z || y >= cmd.ClipRect.w) return;
    // Solid shapes sample the white pixel; glyphs do not.
    if (a.uv.x != white.x || a.uv.y != white.y || b.uv.x != white.x || c.uv.x != white.x) return;
    if ((a.col >> IM_COL32_A_SHIFT) == 0) return;
    const float d1 = side(a.pos, b.pos, x, y), d2 = side(b.pos, c.pos, x, y), d3 = side(c.pos, a.pos, x, y);
    const bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
    // Inside means the signs do not disagree, which accepts both windings and points on an edge.
    // For (0,0), (10,0), (0,10) the point (2,2) gives 20, 60 and 20. Later triangles overwrite
    // earlier ones, leaving the topmost colour.
    if (!(neg && pos)) found = a.col;
  });
  return found;
}

std::vector<Rect> HeadlessUi::cut_glyphs(const Rect& area) const {
  std::vector<Rect> out;
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  const ImVec2 white = atlas.TexUvWhitePixel;
  // Anti-aliased lines sample the atlas too, from their own baked strip.
  Rect lines{1e9f, 1e9f, -1e9f, -1e9f};
  for (const ImVec4& uv : atlas.TexUvLines)
    lines = Rect{std::min(lines.x0, uv.x), std::min(lines.y0, uv.y), std::max(lines.x1, uv.z),
                 std::max(lines.y1, uv.w)};
  for_each_triangle([&](const ImDrawCmd& cmd, const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c) {
    Rect box{1e9f, 1e9f, -1e9f, -1e9f};
    bool textured = false;
    for (const ImDrawVert* v : {&a, &b, &c}) {
      const bool line = v->uv.x >= lines.x0 && v->uv.x <= lines.x1 && v->uv.y >= lines.y0 && v->uv.y <= lines.y1;
      // One vertex off both the white pixel and the line strip is enough to count the triangle as
      // textured.
      textured = textured || ((v->uv.x != white.x || v->uv.y != white.y) && !line);
      box = Rect{std::min(box.x0, v->pos.x), std::min(box.y0, v->pos.y), std::max(box.x1, v->pos.x),
                 std::max(box.y1, v->pos.y)};
    }
    if (!textured) return;
    const float cx = (box.x0 + box.x1) / 2, cy = (box.y0 + box.y1) / 2;
    if (cx < area.x0 || cx >= area.x1 || cy < area.y0 || cy >= area.y1) return;
    // Rows scrolled partly out of view are cut at the top or bottom, as
    // they should be; only a cut at the sides is text that did not fit.
    if (box.y1 <= cmd.ClipRect.y || box.y0 >= cmd.ClipRect.w) return;
    // Half a point of overhang is tolerated: with the clip starting at x 100, a box from 99.6
    // passes and one from 99.4 is reported.
    if (box.x0 < cmd.ClipRect.x - 0.5f || box.x1 > cmd.ClipRect.z + 0.5f) {
      // Both halves of a glyph have the same bounding box and come one after the other, so
      // comparing with the last entry is enough.
      if (out.empty() || !(out.back() == box)) out.push_back(box);  // a glyph is two triangles
    }
  });
  return out;
}

}  // namespace qv::ui::testing
