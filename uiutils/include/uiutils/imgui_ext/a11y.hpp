#pragma once
// Accessibility descriptions of widgets: role, label, rectangle and state.
// No screen reader is reachable from this toolkit; the descriptions are
// recorded for tests and the UI probe while recording is on, and cost
// nothing otherwise.
//
// Interface thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "uiutils/imgui_ext/viewport.hpp"

namespace qv::ui {

enum class Role : uint8_t {
  Button,
  Label,
  TextField,
  CheckBox,
  RadioButton,
  MenuItem,
  Window,
  Row,
  Link,
  Image,
  Tooltip,
  CollapsingHeader,  // state.selected: open
};

std::string_view role_name(Role role);

struct WidgetState {
  bool hovered = false;
  bool focused = false;
  bool enabled = true;
  bool selected = false;
};

struct WidgetRecord {
  uint32_t id = 0;
  Role role = Role::Label;
  std::string label;
  Rect rect;
  WidgetState state;
};

class A11ySink {
 public:
  bool recording() const { return recording_; }
  void set_recording(bool on) { recording_ = on; }
  // Records one widget of this frame (when recording), unless the window
  // being drawn is hidden this frame: a popup is measured, hidden, in its
  // first frame at a place it may leave in the next (a submenu with no
  // room on the right moves to the left), and nothing is shown there.
  void describe(uint32_t id, Role role, std::string_view label, Rect rect, WidgetState state) {
    if (recording_ && !current_window_hidden()) records_.push_back(WidgetRecord{id, role, std::string(label), rect, state});
  }
  const std::vector<WidgetRecord>& records() const { return records_; }
  // The first record with this label, or null.
  const WidgetRecord* find(std::string_view label) const;
  void begin_frame() { records_.clear(); }

 private:
  static bool current_window_hidden();
  bool recording_ = false;
  std::vector<WidgetRecord> records_;
};

}  // namespace qv::ui
