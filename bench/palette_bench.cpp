// The command palette's per-frame work over the main menu's 87 command ids
// (fakes with catalogue labels and descriptions): building the entries and
// filtering them, the filtering alone, and the shortcut walk of a frame in
// which no key was pressed. Arguments: the query (0 "", 1 "s", 2 "save
// all", 3 "zzz") and the language (0 en-US, 1 zh-CN).
#include <benchmark/benchmark.h>

#include <deque>

#include "fsviews/command_menu.hpp"
#include "fsviews/palette.hpp"
#include "l10n/messages.hpp"
#include "l10n/ui_language.hpp"
#include "quorvan2/shell_frame_logic.hpp"
#include "uiutils/imgui_ext/font_set.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/testing/recording_viewport.hpp"

namespace {

using namespace qv;

// Each benchmark builds a Setup outside its timed loop and then calls the real palette or shortcut
// code on it. The fakes exist twice: commands points into the fakes deque for main_menu_entries,
// while registry owns a second set for dispatch_shortcuts. Label and description text is looked up
// on each call, so the language set in Setup's constructor must be in place before entries are
// built.
class Fake final : public ui::Command {
 public:
  explicit Fake(std::string_view id) : id_(id) {
    std::string words(id);
    // Message ids use dashes where command ids use underscores: save_all becomes
    // cmd-save-all-label.
    for (char& c : words)
      if (c == '_') c = '-';
    label_id_ = "cmd-" + words + "-label";
    description_id_ = "cmd-" + words + "-desc";
  }
  std::string_view id() const override { return id_; }
  std::string label() const override { return l10n::tr(label_id_); }
  std::string description() const override { return l10n::tr(description_id_); }
  std::span<const ui::Shortcut> default_shortcuts() const override { return keys_; }
  bool run(RenderContext&, ui::UiContext&) override { return true; }

 private:
  // Only a view, so the id's characters must outlive the fake; the two message ids below are owned
  // strings.
  std::string_view id_;
  std::string label_id_, description_id_;
  static constexpr ui::Shortcut keys_[] = {ui::Shortcut::cmd(ui::Key::K)};
};

const char* const queries[] = {"", "s", "save all", "zzz"};

struct Setup {
  ui::FontSet fonts;
  ui::testing::RecordingViewport viewport;
  // Declared after fonts and viewport because members are initialised in declaration order and ui
  // is given both.
  ui::UiContext ui{[] { return ui::Clock::now(); }, nullptr, fonts, viewport};
  RenderContext app;
  // A deque keeps its elements in place as it grows at the end, so the pointers stored in commands
  // stay valid; a vector would move them.
  std::deque<Fake> fakes;
  std::vector<ui::Command*> commands;
  ui::CommandRegistry registry;

  explicit Setup(bool chinese) {
    l10n::set_ui_language(chinese ? "zh-CN" : "en-US");
    for (std::string_view id : main_menu_ids()) {
      commands.push_back(&fakes.emplace_back(id));
      registry.register_command(std::make_unique<Fake>(id));
    }
  }
};

void BM_PaletteEntriesAndFilter(benchmark::State& state) {
  Setup s(state.range(1) != 0);
  const std::string query = queries[state.range(0)];
  // Outlives the loop so the counter can report the last iteration's count.
  std::size_t matches = 0;
  for (auto _ : state) {
    const auto entries = main_menu_entries(s.app, s.ui, s.commands, {});
    matches = 0;
    for (const auto& e : entries) matches += palette_matches(query, e) ? 1 : 0;
    benchmark::DoNotOptimize(matches);
  }
  state.counters["matches"] = static_cast<double>(matches);
}
BENCHMARK(BM_PaletteEntriesAndFilter)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void BM_PaletteFilterOnly(benchmark::State& state) {
  Setup s(state.range(1) != 0);
  const std::string query = queries[state.range(0)];
  // Built once, untimed, so the loop measures matching alone.
  const auto entries = main_menu_entries(s.app, s.ui, s.commands, {});
  for (auto _ : state) {
    std::size_t matches = 0;
    for (const auto& e : entries) matches += palette_matches(query, e) ? 1 : 0;
    benchmark::DoNotOptimize(matches);
  }
}
BENCHMARK(BM_PaletteFilterOnly)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMicrosecond);

void BM_ShortcutWalkWithoutKeys(benchmark::State& state) {
  Setup s(false);
  for (auto _ : state) benchmark::DoNotOptimize(dispatch_shortcuts(s.app, s.ui, s.registry.commands()));
}
BENCHMARK(BM_ShortcutWalkWithoutKeys)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
