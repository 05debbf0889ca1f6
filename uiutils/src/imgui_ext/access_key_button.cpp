/*
 * Draws a push button whose label marks its access key with an ampersand, and reports activation
 * by click or by that key. parse_access_key_label splits the label into the shown text, the part
 * to underline and the key; access_key_button sizes, senses, paints and describes the button from
 * that result. On a primary button primary_label_color chooses the text colour by its contrast
 * with the fill.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/imgui_ext/widgets.hpp"
#include "uiutils/theme.hpp"

namespace qv::ui {

// Only the first ampersand is a marker; a later one stays in the text, and one at the very end is
// dropped and marks nothing. "Save &as" gives the text "Save as", offset 5, length 1 and Key::A.
AccessKeyLabel parse_access_key_label(std::string_view label) {
  AccessKeyLabel out;
  const size_t amp = label.find('&');
  if (amp == std::string_view::npos) {
    out.text = label;
    return out;
  }
  out.text.assign(label.substr(0, amp));
  std::string_view rest = label.substr(amp + 1);
  if (rest.empty()) return out;
  const unsigned char first = static_cast<unsigned char>(rest[0]);
  size_t length = 1;
  // The lead byte tells how many bytes the UTF-8 character takes, so that the underline covers all
  // of it; the min below keeps a truncated character inside the text.
  if (first >= 0xF0) length = 4;
  else if (first >= 0xE0) length = 3;
  else if (first >= 0xC0) length = 2;
  length = std::min(length, rest.size());
  out.key_offset = out.text.size();
  out.key_length = length;
  // Setting bit 0x20 folds ASCII capitals to lower case. The distance from 'a' is added to Key::A,
  // which relies on consecutive letter keys. A digit or a non-ASCII character is underlined but
  // gets no key.
  const char c = static_cast<char>(first | 0x20);
  if (length == 1 && c >= 'a' && c <= 'z') out.key = static_cast<Key>(static_cast<int>(Key::A) + (c - 'a'));
  out.text.append(rest);
  return out;
}

namespace {

// The relative luminance of an opaque colour (sRGB channels linearised).
double luminance(Color c) {
  auto channel = [](uint8_t v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

// `top` (premultiplied) laid over the opaque `under`.
Color over(Color top, Color under) {
  const double keep = 1.0 - top.a / 255.0;
  // The top channel already includes its alpha, so only the lower one is scaled: 64 at alpha 128
  // over 200 gives 64 + 200 * 0.498 = 163.6, stored as 164. A premultiplied channel is at most its
  // alpha, which keeps the sum within 255.
  auto mix = [&](uint8_t t, uint8_t u) { return static_cast<uint8_t>(std::lround(t + u * keep)); };
  return Color::rgb(mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b));
}

}  // namespace

Color primary_label_color(const ThemeVisuals& v) {
  // The selection text colour, where it reads on the selection fill; the
  // dark visuals' two are shades of one slate, about 1.5 : 1 apart.
  const Color fill = over(v.selection_fill, v.window_fill);
  const Color text = v.selection_stroke.color;
  const double a = luminance(fill) + 0.05, b = luminance(text) + 0.05;
  // Lighter over darker, so the ratio is at least 1 whichever colour is the text; white on black
  // gives 1.05 / 0.05 = 21. Below 4.5 the ordinary text colour is used.
  return std::max(a, b) / std::min(a, b) >= 4.5 ? text : v.text();
}

bool access_key_button(UiContext& ui, std::string_view label, bool primary, bool request_focus) {
  const AccessKeyLabel parsed = parse_access_key_label(label);
  const ThemeVisuals v = theme_visuals(!ui.dark_mode());
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 text_size = ImGui::CalcTextSize(parsed.text.c_str());
  const float width = std::max(100.0f, text_size.x + style.FramePadding.x * 2);
  const float height = std::max(32.0f, text_size.y + style.FramePadding.y * 2);
  const uint32_t id = widget_id("access_key_button/" + parsed.text);
  if (request_focus) ui.focus().request_focus(id);
  Response r = allocate(ui, width, height, id, SenseClick | SenseFocus);
  bool activated = r.clicked;

  ImGuiContext& g = *GImGui;
  // The key works only while this button's window is the topmost modal popup, so a window
  // underneath does not react to it. The plain letter is tried first, and Alt with the letter only
  // if that was not consumed.
  if (parsed.key != Key{} && ImGui::GetTopMostPopupModal() == g.CurrentWindow) {
    Modifiers alt;
    alt.alt = true;
    if (ui.input().consume_key(parsed.key) || ui.input().consume_key(parsed.key, alt)) activated = true;
  }

  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 min(r.rect.x0, r.rect.y0), max(r.rect.x1, r.rect.y1);
  const WidgetVisuals& state = r.held ? v.active : (r.hovered ? v.hovered : v.inactive);
  // A primary button keeps its fill while hovered or held; only the rounding still follows the
  // state.
  const Color fill = primary ? v.selection_fill : state.button_fill;
  const Color text = primary ? primary_label_color(v) : v.text();
  list->AddRectFilled(min, max, faded(fill), state.rounding);
  if (r.has_focus) stroke_inside(list, r.rect, faded(v.colors.focus_outline), 1, state.rounding);
  const ImVec2 text_pos(min.x + (width - text_size.x) / 2, min.y + (height - text_size.y) / 2);
  list->AddText(text_pos, faded(text), parsed.text.c_str());
  if (parsed.key_length > 0) {
    const char* begin = parsed.text.c_str();
    // The width of the text before the key gives the underline's start, and the width including
    // the key its end.
    const float x0 = text_pos.x + ImGui::CalcTextSize(begin, begin + parsed.key_offset).x;
    const float x1 = text_pos.x + ImGui::CalcTextSize(begin, begin + parsed.key_offset + parsed.key_length).x;
    const float y = text_pos.y + text_size.y;
    list->AddLine(ImVec2(x0, y), ImVec2(x1, y), faded(text), 1);
  }
  if (r.hovered) ui.set_cursor(CursorShape::PointingHand);
  ui.a11y().describe(id, Role::Button, parsed.text, r.rect, WidgetState{r.hovered, r.has_focus, true, false});
  return activated;
}

}  // namespace qv::ui
