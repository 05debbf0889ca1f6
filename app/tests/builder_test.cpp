/*
 * Checks how AppBuilder collects what modules register: modules are kept in call order, and
 * resources gather in a map that the application state later absorbs. A repeated module id, or a
 * second owner for a hook that takes only one, ends the process with a message naming the
 * conflict. A small fake module records its registration in a log owned by the test.
 */
#include "app/builder.hpp"

#include <gtest/gtest.h>

namespace qv {
namespace {

class Named final : public AppModule {
 public:
  // Both id and log are borrowed and must outlive the module; the tests pass string literals and a
  // local vector declared before the builder.
  Named(std::string_view id, std::vector<std::string>* log, bool sets_save_hook = false)
      : id_(id), log_(log), save_(sets_save_hook) {}
  std::string_view name() const override { return id_; }
  void register_module(AppBuilder& b) override {
    log_->emplace_back(id_);
    // The empty hook only claims the slot, so that two such modules collide.
    if (save_) b.set_save_hook([](RenderContext&, KvStore&) {});
  }

 private:
  std::string_view id_;
  std::vector<std::string>* log_;
  bool save_;
};

TEST(AppBuilder, RegistersModulesInOrder) {
  std::vector<std::string> log;
  AppBuilder b;
  for (auto id : {"shell", "toolbar", "tree_view"}) b.register_module(std::make_unique<Named>(id, &log));
  EXPECT_EQ(log, (std::vector<std::string>{"shell", "toolbar", "tree_view"}));
  EXPECT_EQ(b.modules.size(), 3u);
  EXPECT_EQ(b.module_ids, (std::vector<std::string>{"shell", "toolbar", "tree_view"}));
  EXPECT_TRUE(b.custom_chrome);
}

TEST(AppBuilderDeath, ProgrammingErrorsStopTheProgram) {
  std::vector<std::string> log;
  // The block runs in a child process whose stderr must match the pattern, so ending the program
  // there leaves the test run alive and this log empty.
  EXPECT_DEATH(
      {
        AppBuilder b;
        b.register_module(std::make_unique<Named>("shell", &log));
        b.register_module(std::make_unique<Named>("toolbar", &log));
        b.register_module(std::make_unique<Named>("toolbar", &log));
      },
      "Duplicate module id: toolbar");
  EXPECT_DEATH(
      {
        AppBuilder b;
        b.register_module(std::make_unique<Named>("shell", &log));
        b.register_module(std::make_unique<Named>("shell", &log));
      },
      "Duplicate module id: shell");
  // The ids differ here, so the duplicate check passes and the second claim on the save hook is
  // what stops the program.
  EXPECT_DEATH(
      {
        AppBuilder b;
        b.register_module(std::make_unique<Named>("shell", &log, true));
        b.register_module(std::make_unique<Named>("snapshots", &log, true));
      },
      "save hook is already set by another module");
  EXPECT_DEATH(
      {
        AppBuilder b;
        b.set_central_fallback([](RenderContext&, ui::UiContext&) {});
        b.set_central_fallback([](RenderContext&, ui::UiContext&) {});
      },
      "central fallback is already set by another module");
}

TEST(AppBuilder, RegistrationResourcesCollectInTheirOwnMap) {
  AppBuilder b;
  b.toolbar_extensions().second.push_back({[](RenderContext&, ui::UiContext&) { return ui::ItemSize{}; },
                                           [](RenderContext&, ui::UiContext&) {}});
  b.add_node_commands({});
  EXPECT_NE(b.resources.get<ToolbarExtensions>(), nullptr);
  EXPECT_NE(b.resources.get<NodeCommandList>(), nullptr);
  RenderContext app;
  // Absorbing empties the builder's map, which the last check relies on: the entries move to the
  // state rather than being shared.
  app.state.absorb(b.resources);
  EXPECT_EQ(app.state.get<ToolbarExtensions>()->second.size(), 1u);
  EXPECT_TRUE(b.resources.empty());
}

}  // namespace
}  // namespace qv
