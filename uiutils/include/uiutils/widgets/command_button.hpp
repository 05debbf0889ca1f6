#pragma once
// A command as a button: the 22 × 22 icon button when the command (or the
// caller's override) has an icon, else a text button with the label and
// the dim shortcut text. The tooltip explains the command, or why it cannot
// run. An available command runs when its button is clicked or activated
// from the keyboard; a hidden one takes no room and does nothing.
//
// An icon button looks the same whether the command is available or not
// (the tooltip and the dead click tell); a text button of a disabled
// command is greyed and cannot be clicked.
//
// Interface thread only; inside a frame. Nothing is kept between frames.

#include <optional>
#include <string>

#include "uiutils/command.hpp"
#include "uiutils/command/entry.hpp"
#include "uiutils/icons.hpp"
#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/shortcut.hpp"
#include "uiutils/widgets/compacting.hpp"

namespace qv::ui {

class UiContext;

// Everything the button shows, taken from the command for this frame.
struct CommandButtonLook {
  std::string id;  // the command id: the button's identity in its scope
  std::string label;
  std::optional<Icon> icon;
  std::string shortcut_text;  // text buttons only
  std::string tooltip;
  bool enabled = true;
  bool hidden = false;
};

// The size the button takes (0 × 0 when hidden), without drawing.
ItemSize command_button_size(UiContext& ui, const CommandButtonLook& look);

// Draws the button; the caller runs the command.
Response draw_command_button(UiContext& ui, const CommandButtonLook& look);

// The look of `command` for this frame. `tooltip` false skips the tooltip
// text (enough for measuring).
template <class Context>
CommandButtonLook command_button_look(UiContext& ui, const Context& context, const BasicCommand<Context>& command,
                                      const std::optional<Icon>& icon_override = std::nullopt,
                                      const std::optional<std::string>& tooltip_override = std::nullopt,
                                      bool tooltip = true) {
  CommandButtonLook look;
  look.id = std::string(command.id());
  const std::optional<DisabledReason> reason = command.disabled_reason(context);
  if (reason && reason->hidden) {
    look.hidden = true;
    look.enabled = false;
    return look;
  }
  look.enabled = !reason.has_value();
  look.label = command.label();
  look.icon = icon_override ? icon_override : command.icon();
  const auto shortcuts = effective_shortcuts(ui, look.id, command.default_shortcuts());
  if (!look.icon) look.shortcut_text = format_shortcuts(shortcuts.list);
  if (!tooltip) return look;
  if (tooltip_override)
    look.tooltip = *tooltip_override;
  else if (reason)
    look.tooltip = reason->text;
  else
    look.tooltip = command_hover_text(look.label, command.description(), shortcuts.list, look.icon.has_value());
  return look;
}

// Draws `command` as a button and runs it once when it is available and
// the button was clicked (its answer is ignored). Answers the response.
template <class Context>
Response command_button(UiContext& ui, Context& context, BasicCommand<Context>& command,
                        const std::optional<Icon>& icon_override = std::nullopt,
                        const std::optional<std::string>& tooltip_override = std::nullopt) {
  const CommandButtonLook look = command_button_look(ui, context, command, icon_override, tooltip_override);
  const Response response = draw_command_button(ui, look);
  if (look.enabled && response.clicked) command.run(context, ui);
  return response;
}

// The measure beside command_button: its size for this frame.
template <class Context>
ItemSize command_button_size(UiContext& ui, const Context& context, const BasicCommand<Context>& command,
                             const std::optional<Icon>& icon_override = std::nullopt) {
  return command_button_size(ui, command_button_look(ui, context, command, icon_override, std::nullopt, false));
}

}  // namespace qv::ui
