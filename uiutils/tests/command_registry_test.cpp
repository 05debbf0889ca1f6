#include "uiutils/command.hpp"

#include <gtest/gtest.h>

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
  std::string_view id_;
};

// One implementation, two variants.
class Mode final : public Command {
 public:
  explicit Mode(int variant) : variant_(variant) {}
  std::string_view id() const override { return variant_ == 0 ? "view_tree" : "view_list"; }
  std::string label() const override { return variant_ == 0 ? "Tree" : "List"; }
  bool is_exclusive() const override { return true; }
  bool run(RenderContext&, UiContext&) override { return true; }

 private:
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
  EXPECT_EQ(registry.find("view"), nullptr);
}

TEST(CommandRegistry, DefaultAnswers) {
  Plain quit("quit");
  EXPECT_FALSE(quit.icon().has_value());
  EXPECT_TRUE(quit.description().empty());
  EXPECT_TRUE(quit.default_shortcuts().empty());
  EXPECT_FALSE(quit.is_exclusive());
}

TEST(CommandRegistryDeath, RepeatedIdStopsTheProgram) {
  EXPECT_DEATH(
      {
        CommandRegistry registry;
        registry.register_command(std::make_unique<Plain>("quit"));
        registry.register_command(std::make_unique<Mode>(0));
        registry.register_command(std::make_unique<Plain>("quit"));
      },
      "Duplicate command id: quit");
}

}  // namespace
}  // namespace qv::ui
