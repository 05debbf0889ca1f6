/*
 * Maps the numbers 0 to 9 to toolbar commands: 0 to 3 choose a size format, 4 to 9 flip a boolean
 * in the render context. A command stores just its number, reads its checked state from the
 * context on each call, and changes it through apply_toolbar_toggle.
 */
#include "fsviews/toolbar_toggles.hpp"

#include <array>
#include <string_view>

#include "app_fs/session/session.hpp"
#include "l10n/messages.hpp"

namespace qv {
namespace {

struct ToggleRow {
  std::string_view id, label;
};

// The index is the state number, so the order must match SizeFormat and the cases in switch_of:
// row 5 and case 5 both concern package contents.
constexpr std::array<ToggleRow, 10> rows = {{
    {"size_format_auto", "size-format-auto"},
    {"size_format_gb", "size-format-gb"},
    {"size_format_mb", "size-format-mb"},
    {"size_format_kb", "size-format-kb"},
    {"toggle_files", "opt-show-files"},
    {"toggle_package_contents", "opt-show-package"},
    {"toggle_match_path", "opt-match-path"},
    {"toggle_full_paths", "opt-show-full-paths"},
    {"toggle_decimal_sizes", "opt-size-base-1000"},
    {"toggle_allocated_size", "opt-show-allocated"},
}};

// The flag of a switch state (bool* or const bool*), null for a size format.
template <class App>
auto switch_of(App& app, uint8_t state) -> decltype(&app.show_files) {
  switch (state) {
    case 4: return &app.show_files;
    case 5: return &app.show_package_contents;
    case 6: return &app.match_path;
    case 7: return &app.show_full_paths;
    case 8: return &app.size_base_1000;
    case 9: return &app.show_allocated_size;
    default: return nullptr;
  }
}

class ToolbarToggleCommand final : public ui::Command {
 public:
  explicit ToolbarToggleCommand(uint8_t state) : state_(state) {}
  std::string_view id() const override { return rows[state_].id; }
  std::string label() const override { return toolbar_toggle_label(state_); }
  std::optional<bool> checked(const RenderContext& app) const override {
    if (state_ < 4) return static_cast<uint8_t>(app.size_format) == state_;
    // The pointer is non-null here: the factory admits only 0 to 9, and 0 to 3 returned above.
    return *switch_of(app, state_);
  }
  bool is_exclusive() const override { return state_ < 4; }
  bool run(RenderContext& app, ui::UiContext&) override {
    apply_toolbar_toggle(app, state_);
    // apply_toolbar_toggle neither clears this cache nor requests a repaint, so a direct caller
    // gets neither from it.
    app.node_list_cache->clear();
    app.repaint->request_repaint();
    return true;
  }

 private:
  uint8_t state_;
};

}  // namespace

void apply_toolbar_toggle(RenderContext& app, uint8_t state) {
  if (state < 4) {
    app.size_format = static_cast<SizeFormat>(state);
    return;
  }
  bool* flag = switch_of(app, state);
  // A state of 10 or more changes nothing, whereas the label and factory functions fall back to
  // row 0.
  if (flag == nullptr) return;
  *flag = !*flag;
  if (state == 5) app.search_results.reset();
  if (state == 4 || state == 5) reset_view_caches(app);
}

std::unique_ptr<ui::Command> toolbar_toggle_command(uint8_t state) {
  // Clamping here keeps the unchecked rows[state_] in id() within bounds; 12, for example, becomes
  // 0.
  return std::make_unique<ToolbarToggleCommand>(state < rows.size() ? state : uint8_t{0});
}

std::vector<std::unique_ptr<ui::Command>> toolbar_toggle_commands() {
  std::vector<std::unique_ptr<ui::Command>> list;
  // List positions differ from state numbers: position 0 holds state 4, and position 6 holds state
  // 0.
  for (uint8_t state : {4, 5, 6, 7, 8, 9, 0, 1, 2, 3}) list.push_back(toolbar_toggle_command(state));
  return list;
}

std::string toolbar_toggle_label(uint8_t state) {
  return l10n::tr(rows[state < rows.size() ? state : 0].label);
}

}  // namespace qv
