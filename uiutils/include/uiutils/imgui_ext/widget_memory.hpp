#pragma once
// WidgetMemory: small values that widgets keep across runs under their
// toolkit id (panel sizes, section open flags and heights, favourites). The
// ids are hashes of fixed texts, so they are the same in every run.
//
// Saved as one text (a JSON object from the id in decimal to the value)
// under the settings key "ui_memory". Interface thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv::ui {

using WidgetId = uint32_t;

class WidgetMemory {
 public:
  using Value = std::variant<bool, int64_t, double, std::string, std::vector<std::string>>;

  template <class T>
  std::optional<T> get(WidgetId id) const {
    auto it = values_.find(id);
    if (it == values_.end()) return std::nullopt;
    if (const T* v = std::get_if<T>(&it->second)) return *v;
    return std::nullopt;
  }
  // Stores the value; marks the memory changed when it differs.
  void set(WidgetId id, Value value);
  void remove(WidgetId id);
  std::size_t size() const { return values_.size(); }

  // The saved text.
  std::string serialize() const;
  // Replaces the contents with a saved text. False (contents unchanged) when
  // the text is not such an object: the caller keeps the defaults.
  bool load(std::string_view text);

  // Whether anything changed since the last clear_changed().
  bool changed() const { return changed_; }
  void clear_changed() { changed_ = false; }

 private:
  std::map<WidgetId, Value> values_;
  bool changed_ = false;
};

}  // namespace qv::ui
