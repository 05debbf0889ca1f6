#pragma once
// TempData: shared objects kept by the toolkit context under fixed 64-bit
// keys for the life of the window (never saved). A value is reference
// counted, so a reader keeps its own reference while it uses it.
//
// Interface thread only.

#include <cstdint>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace qv::ui {

class TempData {
 public:
  // The value under `key` when it has type T, else null.
  template <class T>
  std::shared_ptr<T> get(uint64_t key) const {
    auto it = values_.find(key);
    if (it == values_.end() || it->second.type != std::type_index(typeid(T))) return nullptr;
    return std::static_pointer_cast<T>(it->second.value);
  }
  // Replaces whatever is under `key`.
  template <class T>
  void set(uint64_t key, std::shared_ptr<T> value) {
    values_[key] = Entry{std::type_index(typeid(T)), std::const_pointer_cast<std::remove_const_t<T>>(std::move(value))};
  }
  // The T under `key`, made with T's default value when absent or of
  // another type.
  template <class T>
  std::shared_ptr<T> get_or_create(uint64_t key) {
    if (auto v = get<T>(key)) return v;
    auto made = std::make_shared<T>();
    set<T>(key, made);
    return made;
  }
  void remove(uint64_t key) { values_.erase(key); }

 private:
  struct Entry {
    std::type_index type = std::type_index(typeid(void));
    std::shared_ptr<void> value;  // const-ness is restored by get<T>
  };
  std::unordered_map<uint64_t, Entry> values_;
};

}  // namespace qv::ui
