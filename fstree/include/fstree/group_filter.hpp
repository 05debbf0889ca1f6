#pragma once
// GroupFilter: the one group a view or a search is narrowed to, picked in
// the grouping panel: a category of the classification rules, a file
// extension, or none.

#include <cstdint>
#include <string>

namespace qv {

struct GroupFilter {
  // Stored by the view settings as one byte; the values never change.
  enum class Tag : uint8_t { category = 0, extension = 1, none = 2 };

  Tag tag = Tag::none;
  // The category name, or the extension without its dot as extension_of()
  // gives it; compared byte for byte. Empty for none.
  std::string text;

  static GroupFilter category(std::string name) { return {Tag::category, std::move(name)}; }
  static GroupFilter extension(std::string extension) { return {Tag::extension, std::move(extension)}; }
  bool present() const { return tag != Tag::none; }

  bool operator==(const GroupFilter&) const = default;
};

}  // namespace qv
