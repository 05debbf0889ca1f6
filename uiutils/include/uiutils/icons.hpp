#pragma once
// Icon: one glyph of the icon font, named by its code point (UTF-8 text),
// and whether the outlined cut is asked for. One font serves both cuts.

#include <string_view>

namespace qv::ui {

struct Icon {
  std::string_view glyph;  // one code point of the icon font, UTF-8
  bool outlined = false;
  friend bool operator==(const Icon&, const Icon&) = default;
};

}  // namespace qv::ui
