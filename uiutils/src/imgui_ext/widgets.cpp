/*
 * Builds floating windows, modals, text fields and a slot for drawing behind content on top of
 * ImGui. Windows and modals run the caller's body between the toolkit's begin and end calls and
 * take Escape from the shared input. The text field keeps two notions of focus in step, the
 * toolkit's active id and the context's focus tracker, with the tracker having the last word.
 * BackgroundSlot splits the window's draw list so that a fill can be added after the content it
 * lies under.
 */
#include "uiutils/imgui_ext/widgets.hpp"

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>

#include "uiutils/imgui_ext/font_set.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"

namespace qv::ui {

bool floating_window(UiContext& ui, std::string_view title, bool* open, const FloatingWindowOptions& o,
                     const std::function<void()>& body) {
  if (open != nullptr && !*open) return false;
  const std::string name(title);
  // With keep_position the given position is only a starting point and the user may move the
  // window; otherwise it is set again every frame.
  const ImGuiCond cond = o.keep_position ? ImGuiCond_FirstUseEver : ImGuiCond_Always;
  ImGui::SetNextWindowPos(ImVec2(o.x, o.y), cond, ImVec2(o.pivot_x, o.pivot_y));
  // ImGui fits an axis given as 0 to its content, so either size may be left out.
  if (o.width > 0 || o.height > 0) ImGui::SetNextWindowSize(ImVec2(o.width, o.height), ImGuiCond_FirstUseEver);
  // No larger than the viewport shows around its anchor: a long body
  // scrolls instead of running off the window's edges.
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const float left = vp->WorkPos.x, right = vp->WorkPos.x + vp->WorkSize.x;
  float max_width = vp->WorkSize.x;
  // A window of width w reaches (1 - pivot_x) * w to the right of its anchor. With a work area
  // from 0 to 1000, x at 800 and pivot 0.5, the right side allows 400 and the left 1600, so 400
  // wins.
  if (o.pivot_x < 1) max_width = std::min(max_width, (right - o.x) / (1 - o.pivot_x));
  if (o.pivot_x > 0) max_width = std::min(max_width, (o.x - left) / o.pivot_x);
  const float max_height = vp->WorkPos.y + vp->WorkSize.y - o.y;
  ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(std::max(1.0f, max_width), std::max(1.0f, max_height)));
  const bool shown = ImGui::Begin(name.c_str(), open, ImGuiWindowFlags_NoCollapse);
  // Escape closes the window the user works in, as its close button does.
  const bool escaped = shown && open != nullptr &&
                       ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
                       ui.input().consume_key(Key::Escape);
  if (escaped) *open = false;
  // The body is skipped in the frame Escape closes the window, though the function still returns
  // true for it.
  if (shown && !escaped) body();
  // ImGui needs End after every Begin, even one that returned false.
  ImGui::End();
  return shown;
}

ModalResponse modal(UiContext& ui, std::string_view id, bool open, const std::function<void()>& body) {
  ModalResponse r;
  const std::string name(id);
  const ImGuiID popup_id = ImGui::GetID(name.c_str());
  if (open && !ImGui::IsPopupOpen(popup_id, 0)) ImGui::OpenPopup(name.c_str());
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(name.c_str(), nullptr,
                              ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                  ImGuiWindowFlags_NoSavedSettings)) {
    return r;
  }
  if (!open) {
    // A popup can only be closed this way from inside it, so it is begun once more without its
    // body.
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return r;
  }
  r.shown = true;
  ImGuiContext& g = *GImGui;
  ImGuiWindow* self = g.CurrentWindow;
  // With modals stacked, only the top one reacts to Escape and outside clicks. Both are merely
  // reported: the modal stays until the caller passes open as false.
  const bool topmost = ImGui::GetTopMostPopupModal() == self;
  // A popup (menu) opened from inside the modal takes Escape first.
  const bool popup_above = g.OpenPopupStack.Size > 0 && g.OpenPopupStack.back().Window != self;
  if (topmost && !popup_above && ui.input().consume_key(Key::Escape)) r.escape = true;
  if (topmost && !popup_above && ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
      !self->Rect().Contains(ImGui::GetIO().MousePos))
    r.clicked_outside = true;
  body();
  ImGui::EndPopup();
  return r;
}

// Can be called before an ImGui context exists, and then answers false.
bool any_modal_open() { return ImGui::GetCurrentContext() != nullptr && ImGui::GetTopMostPopupModal() != nullptr; }

TextFieldResponse text_field(UiContext& ui, std::string_view id_text, std::string& text, const TextFieldOptions& o) {
  TextFieldResponse r;
  const std::string label = "##" + std::string(id_text);
  r.id = ImGui::GetID(label.c_str());
  ui.focus().register_focusable(r.id);
  ImGuiContext& g = *GImGui;
  // Both states are read before the field runs, so the later code can tell what changed during
  // this call.
  const bool was_active = g.ActiveId == r.id;
  const bool focused = ui.focus().has_focus(r.id);
  r.cancelled = was_active && !focused && ui.focus().escaped() == r.id;
  // Hands the tracker's focus to the toolkit; it applies to the next item, so no other widget may
  // come between this and the field.
  if (focused && !was_active) ImGui::SetKeyboardFocusHere();
  // Enter is seen before the toolkit deactivates the field on it.
  const bool enter = focused && was_active && ui.input().key_pressed(Key::Enter);

  float width = o.width > 0 ? o.width : ImGui::GetContentRegionAvail().x;
  width -= o.right_margin;
  ImGui::SetNextItemWidth(std::max(1.0f, width));
  // The toolkit clips the text to the field's frame, one font size tall
  // plus the vertical padding: underscores and descenders hang below the
  // font size. Too small a padding grows to their depth, the field moving
  // up by as much, so the text stays where it was and shows whole.
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  const float overhang = std::ceil(ui.fonts().overhang_below(ImGui::GetFont(), ImGui::GetFontSize()));
  const bool deepen = pad.y < overhang;
  if (deepen) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // With padding 2 and overhang 4 the field starts 2 higher and pads by 4, so the text still
    // begins 2 below the original position.
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y - (overhang - pad.y)));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(pad.x, overhang));
  }
  if (!o.frame) ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
  ImGuiInputTextFlags flags = o.password ? ImGuiInputTextFlags_Password : 0;
  const std::string hint(o.hint);
  r.changed = ImGui::InputTextWithHint(label.c_str(), hint.c_str(), &text, flags);
  if (deepen) ImGui::PopStyleVar();
  if (!o.frame) ImGui::PopStyleColor();
  // This is the field's own rectangle only while no other item has been submitted after it.
  const ImRect bb = g.LastItemData.Rect;
  r.rect = Rect{bb.Min.x, bb.Min.y, bb.Max.x, bb.Max.y};

  if (ImGui::IsItemActivated()) {
    ui.focus().request_focus(r.id);
    // Activation can also come from the keyboard, which must not count as a pointer claim.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) ui.focus().note_pointer_claim();
  }
  if (enter) {
    r.submitted = true;
    ui.focus().surrender(r.id);
  }
  // After Enter, or when focus has moved elsewhere, the toolkit would otherwise keep the field
  // active and go on taking typed text.
  if (!ui.focus().has_focus(r.id) && g.ActiveId == r.id) ImGui::ClearActiveID();
  r.has_focus = ui.focus().has_focus(r.id);
  r.gained_focus = r.has_focus && !focused;
  r.lost_focus = focused && !r.has_focus;
  if (r.rect.contains(ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y)) ui.set_cursor(CursorShape::Text);
  return r;
}

// Erases the toolkit's shared edit buffers, which hold a copy of the typed text apart from the
// caller's string. explicit_bzero is used because the compiler may drop a plain memset whose
// result is never read.
void wipe_text_field_state() {
  ImGuiContext& g = *GImGui;
  ImGuiInputTextState& state = g.InputTextState;
  if (g.ActiveId == state.ID) ImGui::ClearActiveID();
  // Covers the capacity rather than the current length, since deleted text can linger past the
  // end.
  if (state.TextW.Data != nullptr) explicit_bzero(state.TextW.Data, sizeof(ImWchar) * state.TextW.Capacity);
  if (state.TextA.Data != nullptr) explicit_bzero(state.TextA.Data, state.TextA.Capacity);
  if (state.InitialTextA.Data != nullptr) explicit_bzero(state.InitialTextA.Data, state.InitialTextA.Capacity);
  // The editor state holds the undo history, which can contain earlier characters.
  explicit_bzero(&state.Stb, sizeof(state.Stb));
  state.CurLenW = state.CurLenA = 0;
  // With no id left, a field can't match this state and pick it up again.
  state.ID = 0;
}

BackgroundSlot::BackgroundSlot() : splitter_(new ImDrawListSplitter()) {}
BackgroundSlot::~BackgroundSlot() {
  // Merges a slot left open, so this must run while the window that began it is still current.
  if (open_) end();
  splitter_->ClearFreeMemory();
  delete splitter_;
}

void BackgroundSlot::begin() {
  ImDrawList* list = ImGui::GetWindowDrawList();
  splitter_->Split(list, 2);
  // Content goes to channel 1 and backgrounds to channel 0. The merge puts channel 0 first, so it
  // ends up beneath.
  splitter_->SetCurrentChannel(list, 1);
  open_ = true;
}

void BackgroundSlot::fill(Rect r, uint32_t color, float rounding) {
  if (!open_) return;
  ImDrawList* list = ImGui::GetWindowDrawList();
  splitter_->SetCurrentChannel(list, 0);
  list->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), color, rounding);
  // Back to the content channel, or whatever is drawn next would land in the background.
  splitter_->SetCurrentChannel(list, 1);
}

void BackgroundSlot::stroke_inside(Rect r, uint32_t color, float width, float rounding) {
  if (!open_) return;
  ImDrawList* list = ImGui::GetWindowDrawList();
  splitter_->SetCurrentChannel(list, 0);
  ui::stroke_inside(list, r, color, width, rounding);
  splitter_->SetCurrentChannel(list, 1);
}

void BackgroundSlot::end() {
  // Makes a second call harmless, so the destructor can follow an explicit end.
  if (!open_) return;
  splitter_->Merge(ImGui::GetWindowDrawList());
  open_ = false;
}

}  // namespace qv::ui
