#pragma once
// StateMap: the application's long-lived resources, one value per type,
// created with the type's default value on first use. Modules that know
// nothing of each other meet through the same resource: asking twice for a
// type gives the same instance.
//
// The map owns its values. Resources shared with worker threads are
// themselves shared handles (the map owns one reference; callers copy the
// handle out on the interface thread before they start a thread).
//
// Interface thread only; no lock. One hash probe per lookup.

#include <memory>
#include <optional>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>

namespace qv {

class StateMap {
 public:
  StateMap() = default;
  StateMap(StateMap&&) noexcept = default;
  StateMap& operator=(StateMap&&) noexcept = default;
  StateMap(const StateMap&) = delete;
  StateMap& operator=(const StateMap&) = delete;

  // The T of this map, built with T's default value when absent. A value of
  // another type under T's key stops the program with "TypeId key matches
  // stored type".
  template <class T>
  T& get_or_create() {
    auto [it, inserted] = entries_.try_emplace(std::type_index(typeid(T)));
    if (inserted) it->second = std::make_unique<Typed<T>>();
    return checked<T>(*it->second);
  }

  // The T of this map, or nullptr when there is none; creates nothing.
  template <class T>
  T* get() {
    auto it = entries_.find(std::type_index(typeid(T)));
    if (it == entries_.end() || it->second->type() != typeid(T)) return nullptr;
    return &static_cast<Typed<T>&>(*it->second).value;
  }
  template <class T>
  const T* get() const {
    return const_cast<StateMap*>(this)->get<T>();
  }

  // Stores `value` as the T of this map; returns the T it replaced.
  template <class T>
  std::optional<std::decay_t<T>> insert(T&& value) {
    using V = std::decay_t<T>;
    auto previous = remove<V>();
    entries_[std::type_index(typeid(V))] = std::make_unique<Typed<V>>(std::forward<T>(value));
    return previous;
  }

  // Takes the T out of the map; none when there was none.
  template <class T>
  std::optional<T> remove() {
    auto it = entries_.find(std::type_index(typeid(T)));
    if (it == entries_.end()) return std::nullopt;
    std::unique_ptr<Slot> slot = std::move(it->second);
    entries_.erase(it);
    if (slot->type() != typeid(T)) return std::nullopt;
    return std::optional<T>(std::move(static_cast<Typed<T>&>(*slot).value));
  }

  bool contains_type(const std::type_info& type) const { return entries_.contains(std::type_index(type)); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // Moves every resource of `other` into this map under its own type,
  // replacing values of the same type; `other` is left empty. The builder's
  // registration resources reach the RenderContext this way.
  void absorb(StateMap& other);

 private:
  struct Slot {
    virtual ~Slot() = default;
    virtual const std::type_info& type() const = 0;
  };
  template <class T>
  struct Typed final : Slot {
    Typed() = default;
    template <class U>
    explicit Typed(U&& v) : value(std::forward<U>(v)) {}
    const std::type_info& type() const override { return typeid(T); }
    T value{};
  };

  template <class T>
  static T& checked(Slot& slot) {
    if (slot.type() != typeid(T)) type_mismatch();
    return static_cast<Typed<T>&>(slot).value;
  }
  [[noreturn]] static void type_mismatch();

  std::unordered_map<std::type_index, std::unique_ptr<Slot>> entries_;
};

}  // namespace qv
