/*
 * Builds a command's hover text from up to three lines, the label, the description and the
 * shortcuts; an empty part leaves no blank line.
 */
#include "uiutils/command/entry.hpp"

namespace qv::ui {

std::string command_hover_text(std::string_view label, std::string_view description,
                               std::span<const Shortcut> shortcuts, bool include_label) {
  std::string text;
  auto line = [&](std::string_view part) {
    if (part.empty()) return;
    if (!text.empty()) text += '\n';
    text += part;
  };
  if (include_label) line(label);
  line(description);
  line(format_shortcuts(shortcuts));
  return text;
}

}  // namespace qv::ui
