/*
 * Stores small typed values by widget id and converts them to and from a JSON object whose keys
 * are the ids in decimal. The changed flag is raised only by real changes, and a load clears it.
 */
#include "uiutils/imgui_ext/widget_memory.hpp"

#include <charconv>
#include <nlohmann/json.hpp>

namespace qv::ui {

void WidgetMemory::set(WidgetId id, Value value) {
  auto it = values_.find(id);
  if (it != values_.end() && it->second == value) return;
  values_[id] = std::move(value);
  changed_ = true;
}

void WidgetMemory::remove(WidgetId id) {
  if (values_.erase(id) > 0) changed_ = true;
}

std::string WidgetMemory::serialize() const {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  for (const auto& [id, value] : values_) {
    std::visit([&](const auto& v) { doc[std::to_string(id)] = v; }, value);
  }
  // Invalid UTF-8 in a string is replaced here, where the default handler would throw.
  return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool WidgetMemory::load(std::string_view text) {
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return false;
  // Filled apart from values_, so a load that fails halfway leaves the stored values and the flag
  // untouched.
  std::map<WidgetId, Value> values;
  for (const auto& [key, v] : doc.items()) {
    WidgetId id = 0;
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), id);
    // The whole key must be a number in range: "12x" parses as 12 but stops early and is refused.
    if (ec != std::errc() || end != key.data() + key.size()) return false;
    if (v.is_boolean()) {
      values[id] = v.get<bool>();
    } else if (v.is_number_integer()) {
      values[id] = v.get<int64_t>();
    } else if (v.is_number_float()) {
      values[id] = v.get<double>();
    } else if (v.is_string()) {
      values[id] = v.get<std::string>();
    } else if (v.is_array()) {
      std::vector<std::string> list;
      for (const auto& item : v) {
        if (!item.is_string()) return false;
        list.push_back(item.get<std::string>());
      }
      values[id] = std::move(list);
    } else {
      return false;
    }
  }
  values_ = std::move(values);
  changed_ = false;
  return true;
}

}  // namespace qv::ui
