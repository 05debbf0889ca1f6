/*
 * Checks that the registry keeps commands in the order they were registered, finds them by their
 * whole id and stops the program when an id is taken. Three small commands serve the tests: one
 * that relies on the base class's defaults, one class standing for two view modes, and one that
 * reuses a taken id. The registry receives each command through a unique_ptr and so owns it.
 */
#include "uiutils/command.hpp"

#include <gtest/gtest.h>

#include "app_fs/render_context.hpp"

namespace qv::ui {
namespace {

// Only id, label and run: every other answer is the default.
class Plain final : public Command {
 public:
  explicit Plain(std::string_view id) : id_(id) {}
  std::string_view id() const override { return id_; }
  std::string label() const override { return std::string(id_); }
  bool run(RenderContext&, UiContext&) override { return true; }

 private:
  // A view, not a copy: the text passed in must outlive the command. The tests pass string
  // literals, which do.
  std::string_view id_;
};

// One implementation, two variants: each answers for the view mode it stands for.
class Mode final : public Command {
 public:
  // Must be 0 or 1, because it is also used as the offset into the two keys.
  explicit Mode(int variant) : variant_(variant) {}
  std::string_view id() const override { return variant_ == 0 ? "view_tree" : "view_list"; }
  std::string label() const override { return variant_ == 0 ? "Tree" : "List"; }
  std::span<const Shortcut> default_shortcuts() const override {
    // One key starting at the variant's place: variant 1 answers with Num2 alone.
    return std::span<const Shortcut>(keys_).subspan(variant_, 1);
  }
  // Compares with the context's view mode and keeps no state, so running one variant unticks the
  // other without any message between them.
  std::optional<bool> checked(const RenderContext& app) const override {
    return app.view_mode == (variant_ == 0 ? ViewMode::Tree : ViewMode::List);
  }
  bool is_exclusive() const override { return true; }
  bool run(RenderContext& app, UiContext&) override {
    app.view_mode = variant_ == 0 ? ViewMode::Tree : ViewMode::List;
    return true;
  }

 private:
  // Static, so that the span handed out does not depend on the lifetime of one object.
  static constexpr Shortcut keys_[2] = {Shortcut::cmd(Key::Num1), Shortcut::cmd(Key::Num2)};
  int variant_;
};

TEST(CommandRegistry, KeepsRegistrationOrderAndFindsById) {
  CommandRegistry registry;
  registry.register_command(std::make_unique<Plain>("quit"));
  registry.register_command(std::make_unique<Mode>(0));
  registry.register_command(std::make_unique<Mode>(1));
  ASSERT_EQ(registry.size(), 3u);
  EXPECT_EQ(registry.commands()[0]->id(), "quit");
  EXPECT_EQ(registry.commands()[2]->id(), "view_list");
  ASSERT_NE(registry.find("view_tree"), nullptr);
  EXPECT_EQ(registry.find("view_tree")->label(), "Tree");
  // The text is the beginning of two registered ids, yet nothing is found: ids are compared as a
  // whole.
  EXPECT_EQ(registry.find("view"), nullptr);
}

TEST(CommandRegistry, DefaultAnswers) {
  Plain quit("quit");
  RenderContext app;
  EXPECT_FALSE(quit.icon().has_value());
  EXPECT_TRUE(quit.description().empty());
  EXPECT_TRUE(quit.default_shortcuts().empty());
  EXPECT_FALSE(quit.disabled_reason(app).has_value()) << "always enabled";
  EXPECT_FALSE(quit.checked(app).has_value()) << "not a toggle";
  EXPECT_FALSE(quit.is_exclusive());
}

TEST(CommandRegistry, VariantsOfOneImplementationAnswerForThemselves) {
  Mode tree(0), list(1);
  RenderContext app;
  app.view_mode = ViewMode::List;
  EXPECT_EQ(tree.default_shortcuts()[0], Shortcut::cmd(Key::Num1));
  EXPECT_EQ(list.default_shortcuts()[0], Shortcut::cmd(Key::Num2));
  // The optional equals false only when it holds false. An empty one, meaning no toggle, would
  // fail here.
  EXPECT_EQ(tree.checked(app), false);
  EXPECT_EQ(list.checked(app), true);
}

TEST(CommandRegistryDeath, RepeatedIdStopsTheProgram) {
  // The statement runs in a child process whose error output must match the text. The command
  // registered between the two equal ids shows that the check is not limited to the previous one.
  EXPECT_DEATH(
      {
        CommandRegistry registry;
        registry.register_command(std::make_unique<Plain>("quit"));
        registry.register_command(std::make_unique<Mode>(0));
        registry.register_command(std::make_unique<Plain>("quit"));
      },
      "Duplicate command id: quit");
}

// Another kind of object under an id that is taken stops the program too.
class OtherQuit final : public Command {
 public:
  // Same id, but a different class, label and exclusivity: the id alone decides.
  std::string_view id() const override { return "quit"; }
  std::string label() const override { return "Leave"; }
  bool is_exclusive() const override { return true; }
  bool run(RenderContext&, UiContext&) override { return false; }
};

TEST(CommandRegistryDeath, RepeatedIdOfAnotherKindStopsTheProgram) {
  EXPECT_DEATH(
      {
        CommandRegistry registry;
        registry.register_command(std::make_unique<Plain>("quit"));
        registry.register_command(std::make_unique<OtherQuit>());
      },
      "Duplicate command id: quit");
}

}  // namespace
}  // namespace qv::ui
