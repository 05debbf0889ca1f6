#pragma once
// Small widgets shared by several parts of the interface, built once here:
// floating windows, modal dialogs, the single-line text field, collapsing
// sections and the reserved background slot.
//
// Interface thread only; inside a frame.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <optional>

#include "uiutils/imgui_ext/key.hpp"
#include "uiutils/imgui_ext/viewport.hpp"
#include "uiutils/imgui_ext/widget_memory.hpp"

struct ImDrawListSplitter;

namespace qv::ui {

struct Color;
struct ThemeVisuals;

class UiContext;

struct FloatingWindowOptions {
  float x = 0, y = 0;            // anchor on the screen
  float pivot_x = 0, pivot_y = 0;  // which point of the window sits on the anchor (0..1)
  float width = 0, height = 0;   // first-use size; 0 leaves it to the content
  bool keep_position = true;     // the anchor applies on first use only (the user may move it)
};

// A movable, non-collapsible window with a close button when `open` is
// given, never larger than the viewport shows from its anchor (its body
// scrolls instead). Draws `body` while shown; a click on the close button,
// or Escape while the window has the focus, sets *open to false (the
// press is taken, and the body is not drawn in that frame). Answers
// whether the window was shown.
bool floating_window(UiContext& ui, std::string_view title, bool* open, const FloatingWindowOptions& options,
                     const std::function<void()>& body);

struct ModalResponse {
  bool shown = false;
  bool clicked_outside = false;  // a primary press on the dimmed backdrop
  bool escape = false;           // Escape while this is the topmost modal and no popup is open
};

// A modal dialog without a title bar, open while the owner's state says
// `open` (it reopens after the toolkit closed it). Blocks everything behind
// it.
ModalResponse modal(UiContext& ui, std::string_view id, bool open, const std::function<void()>& body);

// Whether a modal dialog is open: shortcuts are skipped then.
bool any_modal_open();

struct TextFieldOptions {
  std::string_view hint;
  bool password = false;
  float width = 0;         // 0: the available width
  float right_margin = 0;  // room left free on the right (a clear button)
  bool frame = true;
};

struct TextFieldResponse {
  uint32_t id = 0;
  Rect rect;
  bool changed = false;
  bool has_focus = false;
  bool gained_focus = false;
  bool lost_focus = false;
  bool submitted = false;  // Enter: focus given up, text kept
  bool cancelled = false;  // Escape: focus given up, text kept (no revert)
};

// A single-line text field editing `text`. Escape and Enter are handled
// here, not by the toolkit (which would revert the edit on Escape).
TextFieldResponse text_field(UiContext& ui, std::string_view id_text, std::string& text,
                             const TextFieldOptions& options = {});

// A button label with its access key: the first "&" marks the next
// character as the key and is not shown; a trailing "&" is dropped and
// gives none. Only the letters A-Z (either case) make a key.
struct AccessKeyLabel {
  std::string text;       // as shown
  size_t key_offset = 0;  // byte offset of the key's character in `text`
  size_t key_length = 0;  // its length in bytes; 0: no access key
  Key key{};              // the key to press (0: none)
};
AccessKeyLabel parse_access_key_label(std::string_view label);

// A dialog button at least 100 by 32 points, its access key underlined.
// A primary button is filled with the selection colour. Activated by a
// click, by Enter or Space while it has keyboard focus, or by its access
// key alone or with Alt while its window is the topmost modal (the press
// is consumed). `request_focus` gives it keyboard focus.
bool access_key_button(UiContext& ui, std::string_view label, bool primary, bool request_focus);
// A primary button's label colour: the selection text colour where it
// stands out from the selection fill (4.5 : 1), the normal text colour
// where it does not.
Color primary_label_color(const ThemeVisuals& visuals);

// Overwrites the toolkit's copy of the text being edited (and its undo
// record) and ends the editing: for password fields, after their text was
// used or dropped.
void wipe_text_field_state();

// Collapsing sections. A section's state lives in WidgetMemory under its
// id, so it survives a restart: the open flag under the id itself and the
// body's last measured open height under `section_height_id(id)`.
struct SectionState {
  bool open = false;
  std::optional<float> height;  // none until the body was drawn fully open
};
WidgetId section_height_id(WidgetId id);
// The stored state; `default_open` (stored from then on) when nothing is
// stored for `id` yet.
SectionState section_state(UiContext& ui, WidgetId id, bool default_open);
void set_section_open(UiContext& ui, WidgetId id, bool open);

// The body of section `id`, animated between closed and open at the
// standard animation time: fully closed draws nothing; fully open draws
// `body` and stores its height; in between the body is drawn clipped to
// the animated share of its stored height (10 points before one is known)
// and takes only that much room. Answers the openness from 0 to 1.
float collapsing_body(UiContext& ui, WidgetId id, bool default_open, const std::function<void()>& body);

// A titled section: a full-width header row with the toolkit's disclosure
// triangle and the title (a click, or Enter or Space while focused, folds
// it), then collapsing_body. The id comes from the title in the current id
// scope. Answers whether the section is open.
bool collapsing_section(UiContext& ui, std::string_view title, bool default_open, const std::function<void()>& body);

// A reserved paint slot: shapes painted into it later in the frame appear
// under what was drawn since begin() (a row tint under its contents, a
// card's fill behind its children).
class BackgroundSlot {
 public:
  BackgroundSlot();
  ~BackgroundSlot();
  BackgroundSlot(const BackgroundSlot&) = delete;
  BackgroundSlot& operator=(const BackgroundSlot&) = delete;
  // Starts the scope in the current window's draw list.
  void begin();
  // Fills a rectangle in the reserved slot.
  void fill(Rect rect, uint32_t color, float rounding = 0);
  // Outlines a rectangle in the reserved slot, the stroke inside its edge.
  void stroke_inside(Rect rect, uint32_t color, float width, float rounding = 0);
  // Merges the slot under the content.
  void end();

 private:
  ImDrawListSplitter* splitter_;
  bool open_ = false;
};

}  // namespace qv::ui
