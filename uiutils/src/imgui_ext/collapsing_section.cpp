// Collapsing sections: state in WidgetMemory, the body animated and clipped.
#include <imgui.h>
#include <imgui_internal.h>

#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/imgui_ext/rich_text.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/imgui_ext/widgets.hpp"

namespace qv::ui {

namespace {
// Stands in for the open height on the first opening, before the body was
// ever measured.
constexpr float first_open_height = 10.0f;
}  // namespace

// Hashed with the section's id as the seed, so the height has a memory slot of its own beside the
// open flag, which is stored under the id itself.
WidgetId section_height_id(WidgetId id) { return ImHashStr("section_height", 0, id); }

SectionState section_state(UiContext& ui, WidgetId id, bool default_open) {
  SectionState s;
  WidgetMemory& memory = ui.memory();
  if (std::optional<bool> open = memory.get<bool>(id)) {
    s.open = *open;
  } else {
    s.open = default_open;
    // Storing the default makes it count only once: a different default_open on a later call no
    // longer changes the section.
    memory.set(id, default_open);
  }
  // Stays empty until collapsing_body has measured the body fully open.
  if (std::optional<double> h = memory.get<double>(section_height_id(id))) s.height = static_cast<float>(*h);
  return s;
}

void set_section_open(UiContext& ui, WidgetId id, bool open) { ui.memory().set(id, open); }

// Returns the share of the body that shows: 0 when closed, where the body is not run at all, 1
// when open, and the eased value in between.
float collapsing_body(UiContext& ui, WidgetId id, bool default_open, const std::function<void()>& body) {
  const SectionState state = section_state(ui, id, default_open);
  const float t = ui.animate_bool(id, state.open, ease_out_cubic);
  if (t <= 0.0f) return 0.0f;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  if (t >= 1.0f) {
    // The group turns the whole body into one item, whose rectangle gives the height to remember.
    // Only a fully open body is measured, so the next opening or closing scales the latest full
    // height.
    ImGui::BeginGroup();
    body();
    ImGui::EndGroup();
    const float height = ImGui::GetItemRectSize().y;
    ui.memory().set(section_height_id(id), static_cast<double>(height));
    return 1.0f;
  }
  // Part way: the body is laid out in full but shows (and takes) only the
  // animated share of its height.
  const float shown = state.height.value_or(first_open_height) * t;
  // Laying out the full body pushes the window's content extent down. Putting the old extent back
  // lets the Dummy below claim only the shown part: with a height of 200 and t at 0.25, 50 pixels
  // show and 50 are taken.
  const ImVec2 max_before = window->DC.CursorMaxPos;
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::PushClipRect(start, ImVec2(start.x + width, start.y + shown), true);
  ImGui::BeginGroup();
  body();
  ImGui::EndGroup();
  ImGui::PopClipRect();
  window->DC.CursorMaxPos = max_before;
  // Back to the top of the body, so that what follows the section sits right below the visible
  // part.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(0.0f, shown));
  return t;
}

// Draws the header and then the body under one id. A click is stored before collapsing_body reads
// the state, so the animation gets its new target in the same frame. The result is that new state,
// not what is visible: while closing it is already false though part of the body still shows.
bool collapsing_section(UiContext& ui, std::string_view title, bool default_open, const std::function<void()>& body) {
  const WidgetId id = widget_id(title);
  bool open = section_state(ui, id, default_open).open;
  const ImGuiStyle& style = ImGui::GetStyle();
  // Only the drawn and described text loses the marks; the id comes from the title as passed.
  const std::string text = drop_isolation_marks(title);
  const float height = ImGui::GetFrameHeight();
  const float width = ImGui::GetContentRegionAvail().x;
  const Response r = allocate(ui, width, height, id, SenseClick | SenseFocus);
  if (r.clicked) {
    open = !open;
    set_section_open(ui, id, open);
    ui.request_repaint();
  }
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 min(r.rect.x0, r.rect.y0), max(r.rect.x1, r.rect.y1);
  if (r.hovered || r.has_focus)
    list->AddRectFilled(min, max, ImGui::GetColorU32(r.held ? ImGuiCol_HeaderActive : ImGuiCol_HeaderHovered),
                        style.FrameRounding);
  const float font = ImGui::GetFontSize();
  const float text_y = min.y + (height - font) * 0.5f;
  ImGui::RenderArrow(list, ImVec2(min.x + style.FramePadding.x, text_y), ImGui::GetColorU32(ImGuiCol_Text),
                     open ? ImGuiDir_Down : ImGuiDir_Right, 1.0f);
  // The text starts after the padding, an arrow one font size wide and a second padding.
  list->AddText(ImVec2(min.x + style.FramePadding.x * 2 + font, text_y), ImGui::GetColorU32(ImGuiCol_Text),
                text.c_str());
  WidgetState a11y_state;
  a11y_state.hovered = r.hovered;
  a11y_state.focused = r.has_focus;
  // The accessibility record carries the open state in its selected flag.
  a11y_state.selected = open;
  ui.a11y().describe(id, Role::CollapsingHeader, text, r.rect, a11y_state);
  collapsing_body(ui, id, default_open, body);
  return open;
}

}  // namespace qv::ui
