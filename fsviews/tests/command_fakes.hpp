/*
 * Lets a test set every answer a command gives and then see how menus are built from it and what
 * activating an entry does. MenuFixture owns the application commands and puts the node commands
 * into the context's NodeCommandList. Building and activating both read these same lists, so an
 * entry can be built and then activated against the same commands. The references returned by add
 * and add_node give access to a fake's public fields, to set answers beforehand and to read the
 * run count afterwards.
 */
#pragma once
// Commands that answer what a test sets, and a headless toolkit with a
// RenderContext to build menus from them.

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/builder.hpp"
#include "app_fs/node_commands/node_command_context.hpp"
#include "fsviews/command_menu.hpp"
#include "l10n/ui_language.hpp"
#include "uiutils/command.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv::testing {

// The context type is a parameter because application commands and node commands share this
// interface but run on different contexts.
template <class Context>
class Fake final : public ui::BasicCommand<Context> {
 public:
  // label_text copies id_, not the moved-from parameter. This relies on id_ being declared before
  // label_text, since members are initialized in declaration order.
  explicit Fake(std::string id) : id_(std::move(id)), label_text(id_) {}
  std::string_view id() const override { return id_; }
  std::string label() const override { return label_text; }
  std::string description() const override { return id_ + " does it"; }
  // The span looks into the vector, so it must be fetched again after the shortcuts change.
  std::span<const ui::Shortcut> default_shortcuts() const override { return shortcuts; }
  std::optional<ui::DisabledReason> disabled_reason(const Context&) const override { return reason; }
  std::optional<bool> checked(const Context&) const override { return checked_value; }
  bool is_exclusive() const override { return exclusive; }
  bool run(Context&, ui::UiContext&) override {
    // Counted before answering, so a run that returns false counts as well.
    ++runs;
    return answer;
  }

 private:
  std::string id_;

 public:
  std::string label_text;
  std::vector<ui::Shortcut> shortcuts;
  std::optional<ui::DisabledReason> reason;
  std::optional<bool> checked_value;
  bool exclusive = false;
  bool answer = true;
  int runs = 0;
};

using FakeCommand = Fake<RenderContext>;
using FakeNodeCommand = Fake<NodeCommandContext>;

// The fakes as the registry and the node command list would hand them out.
struct MenuFixture {
  ui::testing::HeadlessUi h;
  RenderContext app;
  // A deque, because adding at its end leaves existing elements in place. With a vector, growth
  // would break the pointers in app_list and the references given out by add.
  std::deque<FakeCommand> commands;
  std::vector<ui::Command*> app_list;

  MenuFixture() { l10n::set_ui_language("en-US"); }

  FakeCommand& add(std::string id) {
    commands.emplace_back(std::move(id));
    app_list.push_back(&commands.back());
    return commands.back();
  }
  FakeNodeCommand& add_node(std::string id) {
    auto& list = app.state.get_or_create<NodeCommandList>();
    // Each command has its own allocation, so the returned reference stays valid when the list
    // grows.
    list.commands.push_back(std::make_unique<FakeNodeCommand>(std::move(id)));
    return static_cast<FakeNodeCommand&>(*list.commands.back());
  }
  // The main menu's entries; the language entries only when asked for.
  std::vector<ui::CommandEntry> entries(bool languages = false) {
    auto all = main_menu_entries(app, h.ui(), app_list, registered_node_commands(app));
    if (!languages)
      std::erase_if(all, [](const ui::CommandEntry& e) { return e.action.kind == ui::MenuAction::Kind::Language; });
    return all;
  }
};

// Looks the action up in the same two lists that entries() builds from.
inline bool activate(MenuFixture& m, const ui::MenuAction& action) {
  return activate_menu_entry(m.app, m.h.ui(), action, m.app_list, registered_node_commands(m.app));
}

// A node menu's entries for a node of no particular view.
inline std::vector<ui::CommandEntry> hashing_entries(MenuFixture& m, bool hashing_only) {
  static const int no_view = 0;
  NodeCommandContext context{m.app, *reinterpret_cast<const ViewFrame*>(&no_view), NodeKey{1, 0}};
  return hashing_menu_entries(m.app, m.h.ui(), context, m.app_list, registered_node_commands(m.app), hashing_only);
}

}  // namespace qv::testing
