#pragma once
// The answers most commands give the same way: label and description by
// message id, an icon, default shortcuts. Private to the library.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "l10n/messages.hpp"
#include "uiutils/command.hpp"

namespace qv {

// A reason shown with the command greyed out: the text of message `id`.
inline std::optional<ui::DisabledReason> because(std::string_view id) {
  return ui::DisabledReason{l10n::tr(id), false};
}
// The command is left out of menus, the palette and buttons.
inline std::optional<ui::DisabledReason> hidden() { return ui::DisabledReason{{}, true}; }

template <class Base>
class FixedAnswers : public Base {
 public:
  FixedAnswers(std::string_view id, std::string_view label, std::string_view description,
               std::optional<ui::Icon> icon, std::span<const ui::Shortcut> shortcuts = {})
      : id_(id), label_(label), description_(description), icon_(icon), shortcuts_(shortcuts) {}
  std::string_view id() const override { return id_; }
  std::string label() const override { return l10n::tr(label_); }
  std::optional<ui::Icon> icon() const override { return icon_; }
  std::string description() const override { return l10n::tr(description_); }
  std::span<const ui::Shortcut> default_shortcuts() const override { return shortcuts_; }

 private:
  std::string_view id_, label_, description_;
  std::optional<ui::Icon> icon_;
  std::span<const ui::Shortcut> shortcuts_;
};

using AppCommand = FixedAnswers<ui::Command>;
using FixedNodeCommand = FixedAnswers<ui::NodeCommand>;

}  // namespace qv
