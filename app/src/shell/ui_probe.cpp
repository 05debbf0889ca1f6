/*
 * Writes one JSON line per visible change of the interface to a file, for something outside to
 * follow. Each frame is described without its number and CPU time, compared with the last such
 * text, and written in full only when they differ. With an empty path, or a file that cannot be
 * opened, frame returns at once.
 */
#include "app/shell/ui_probe.hpp"

#include <nlohmann/json.hpp>

namespace qv {

UiProbe::UiProbe(const std::string& path) {
  if (!path.empty()) file_ = std::fopen(path.c_str(), "w");
}

UiProbe::~UiProbe() {
  if (file_ != nullptr) std::fclose(file_);
}

std::string UiProbe::describe(uint64_t frame, bool idle, const ui::ViewportState& w,
                              const std::vector<ui::WidgetRecord>& widgets, float cpu_ms,
                              const std::string& app_members, bool for_comparison) {
  nlohmann::ordered_json j;
  if (!for_comparison) j["frame"] = frame;
  j["idle"] = idle;
  j["window"] = {{"x", w.outer.x0},         {"y", w.outer.y0},           {"width", w.outer.width()},
                 {"height", w.outer.height()}, {"maximized", w.maximized}, {"fullscreen", w.fullscreen},
                 {"minimized", w.minimized}};
  // Set before the loop so that the member keeps its place ahead of the widgets, and stays null
  // when nothing has focus.
  j["focused"] = nullptr;
  auto list = nlohmann::ordered_json::array();
  for (const auto& r : widgets) {
    if (r.state.focused) j["focused"] = r.label;
    list.push_back({{"role", std::string(ui::role_name(r.role))},
                    {"label", r.label},
                    {"rect", {r.rect.x0, r.rect.y0, r.rect.x1, r.rect.y1}},
                    {"hovered", r.state.hovered},
                    {"focused", r.state.focused},
                    {"enabled", r.state.enabled},
                    {"selected", r.state.selected}});
  }
  j["widgets"] = std::move(list);
  if (!for_comparison) j["cpu_ms"] = cpu_ms;
  std::string text = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (!app_members.empty()) {
    // app_members must be bare members without braces: {"idle":true} and "a":1 join to
    // {"idle":true,"a":1}.
    text.pop_back();  // the closing brace
    text += "," + app_members + "}";
  }
  return text;
}

void UiProbe::frame(uint64_t frame, bool idle, const ui::ViewportState& window,
                    const std::vector<ui::WidgetRecord>& widgets, float cpu_ms, const std::string& app_members) {
  if (file_ == nullptr) return;
  // Leaves out the two values that differ from frame to frame, which would make every key new.
  std::string key = describe(frame, idle, window, widgets, cpu_ms, app_members, true);
  if (key == last_) return;
  last_ = std::move(key);
  const std::string line = describe(frame, idle, window, widgets, cpu_ms, app_members, false) + "\n";
  std::fwrite(line.data(), 1, line.size(), file_);
  // Lets a reader see the line while the program still runs.
  std::fflush(file_);
}

}  // namespace qv
