/*
 * Checks the command palette, first its text matching alone, then its window drawn headlessly over
 * fake commands. The window tests open the palette, send keys or text and draw frames so that it
 * can react. They read the outcome from the app state it shares with them (open flag, query,
 * selected row), from the fakes' run counts, and from the accessibility records or draw data of
 * the last frame. The selection is an index into the current matches, so typing resets it and a
 * shrinking list pulls it back.
 */
#include "fsviews/palette.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>

#include "command_fakes.hpp"
#include "fsviews/shell_commands.hpp"
#include "uiutils/theme.hpp"

namespace qv {
namespace {

using testing::MenuFixture;
using ui::Key;

// `path` holds the menu titles from the outermost inwards; fields not set here keep their
// defaults.
ui::CommandEntry entry(std::string id, std::string label, std::string description, std::vector<std::string> path) {
  ui::CommandEntry e;
  e.id = std::move(id);
  e.label = std::move(label);
  e.description = std::move(description);
  e.path = std::move(path);
  return e;
}

// Terms may be found in different fields: "view megabytes" takes "view" from the path and
// "megabytes" from the description. "view kilobytes" fails because one term is found nowhere.
TEST(PaletteMatches, EveryTermSomewhereInAnyOrderAndCase) {
  const auto save_all = entry("save_all_snapshots", "Save All", "Save every loaded snapshot.", {"File"});
  const auto save = entry("save_snapshot", "Save Snapshot", "Update the focused live snapshot.", {"File"});
  const auto mb = entry("size_format_mb", "MB", "Sizes in megabytes.", {"View", "Size display"});
  const auto umlaut = entry("x", "Größe ändern", "", {});
  const auto palette = entry("open_command_palette", "Command palette…", "", {"Tools"});
  struct Case {
    std::string query;
    const ui::CommandEntry* e;
    bool listed;
  };
  // A query without terms matches by default, which is why the empty and blank rows are listed.
  // The palette's own entry is refused even then.
  const Case cases[] = {
      {"SAVE all", &save_all, true},
      {"SAVE all", &save, false},
      {"all save", &save_all, true},
      {"  \t save \u3000 file ", &save, true},  // runs of Unicode white space split terms
      {"size display mb", &mb, true},          // menu titles are searched
      {"view megabytes", &mb, true},
      {"view kilobytes", &mb, false},
      {"ÄNDERN", &umlaut, true},
      {"", &save, true},
      {"   ", &mb, true},
      {"", &palette, false},  // never lists itself
      {"command", &palette, false},
      {"zzz", &save_all, false},
  };
  for (const auto& c : cases) EXPECT_EQ(palette_matches(c.query, *c.e), c.listed) << c.query << " / " << c.e->id;
}

// The palette over fake commands, drawn each frame.
struct PaletteFixture : MenuFixture {
  // The order is the row order the tests rely on: for "save", save_all_snapshots is row 0 and
  // save_snapshot row 1. The fakes are labelled with their ids, so "save all" finds only the
  // first.
  PaletteFixture() {
    add("save_all_snapshots");
    add("save_snapshot");
    add("size_format_mb");
    add("size_format_gb");
    add("quit");
  }
  void frame() {
    h.frame([this](ui::UiContext& ui) { command_palette_window(app, ui, app_list); });
  }
  void open() {
    // Input is handled while a frame is drawn and its effect may show only in the next, so the
    // helpers draw two.
    open_command_palette(app);
    frame();
    frame();
  }
  void key(Key k, ui::Modifiers mods = {}) {
    h.key(k, mods);
    frame();
    frame();
  }
  void type(std::string_view text) {
    h.text(text);
    frame();
    frame();
  }
  // Counts exact labels in the last drawn frame, so a heading "File" is not confused with a row
  // that merely contains the word.
  int count(std::string_view label) {
    const auto& records = h.ui().a11y().records();
    return static_cast<int>(std::count_if(records.begin(), records.end(),
                                          [&](const ui::WidgetRecord& r) { return r.label == label; }));
  }
  testing::FakeCommand& command(std::string_view id) {
    for (auto& c : commands)
      if (c.id() == id) return c;
    throw std::runtime_error("no command");
  }
};

TEST(Palette, OpensWithTheFieldFocusedAndShowsHeadingsOncePerPath) {
  PaletteFixture p;
  p.open();
  const ui::WidgetRecord* field = p.h.ui().a11y().find("Type a command");
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->state.focused);
  EXPECT_FALSE(p.app.palette_focus) << "the request was taken";
  EXPECT_EQ(p.count("File"), 1) << "two File entries, one heading";
  // The titles of a path are joined by U+203A into a single heading.
  EXPECT_EQ(p.count("View \u203A Size display"), 1);
  EXPECT_EQ(p.count("quit"), 1);
  EXPECT_EQ(p.count("No matching commands"), 0);
}

TEST(Palette, ArrowsStayWithinTheMatchesAndTypingGoesBackToTheFirst) {
  PaletteFixture p;
  p.open();
  // The index is unsigned, so stepping up from row 0 without a stop would wrap to a huge number.
  p.key(Key::ArrowUp);
  EXPECT_EQ(p.app.palette_selected, 0u);
  // Twelve steps must be enough to reach the last row; with more commands or languages the count
  // has to grow.
  for (int i = 0; i < 12; ++i) p.key(Key::ArrowDown);
  const uint64_t last = p.app.palette_selected;
  EXPECT_GT(last, 3u) << "five commands and the languages";
  p.key(Key::ArrowDown);
  EXPECT_EQ(p.app.palette_selected, last);
  p.type("s");
  EXPECT_EQ(p.app.palette_selected, 0u);
  EXPECT_EQ(p.app.palette_query, "s");
  p.key(Key::ArrowDown, ui::Modifiers{false, true, false, false});
  EXPECT_EQ(p.app.palette_selected, 0u) << "keys count only without Ctrl";
}

TEST(Palette, EnterRunsTheHighlightedEntryAndCloses) {
  PaletteFixture p;
  p.open();
  p.type("save all");
  p.key(Key::Enter);
  EXPECT_EQ(p.command("save_all_snapshots").runs, 1);
  EXPECT_EQ(p.command("save_snapshot").runs, 0);
  EXPECT_FALSE(p.app.palette_open);
  EXPECT_TRUE(p.app.palette_query.empty());
  p.open();
  EXPECT_TRUE(p.app.palette_query.empty()) << "reopened empty";
  EXPECT_EQ(p.app.palette_selected, 0u);
}

TEST(Palette, DisabledAndRefusingEntriesKeepItOpen) {
  PaletteFixture p;
  // Not hidden, so the entry is still listed and can be highlighted.
  p.command("quit").reason = ui::DisabledReason{"Busy", false};
  p.command("save_snapshot").answer = false;
  p.open();
  p.type("quit");
  p.key(Key::Enter);
  EXPECT_EQ(p.command("quit").runs, 0) << "Enter on a disabled entry runs nothing";
  EXPECT_TRUE(p.app.palette_open);
  EXPECT_EQ(p.app.palette_query, "quit");

  // Replaces "quit" directly, since typing would add to it, and asks for the focus again so that
  // Enter reaches the palette.
  p.app.palette_query = "save_snapshot";
  p.app.palette_focus = true;
  p.frame();
  p.key(Key::Enter);
  EXPECT_EQ(p.command("save_snapshot").runs, 1);
  EXPECT_TRUE(p.app.palette_open) << "a run that answered false leaves it open";
  EXPECT_EQ(p.app.palette_query, "save_snapshot");
}

TEST(Palette, ALanguageEntrySwitchesAndCloses) {
  PaletteFixture p;
  p.open();
  p.type("deutsch");
  EXPECT_EQ(p.count("Tools \u203A Language"), 1);
  EXPECT_EQ(p.count("Deutsch"), 1);
  p.key(Key::Enter);
  EXPECT_EQ(p.app.ui_language, "de-DE");
  EXPECT_FALSE(p.app.palette_open);
  // The language is global and the fixture does not restore it, while later tests look for English
  // text. The checks above are EXPECTs, so this line runs even when they fail.
  l10n::set_ui_language("en-US");
}

TEST(Palette, EscapeClosesAndNoMatchesSaySo) {
  PaletteFixture p;
  p.open();
  p.type("zzz");
  EXPECT_EQ(p.count("No matching commands"), 1);
  // With no rows, neither key may move the selection, run anything or close the window.
  p.key(Key::ArrowDown);
  p.key(Key::Enter);
  EXPECT_EQ(p.app.palette_selected, 0u);
  EXPECT_TRUE(p.app.palette_open);
  p.key(Key::Escape);
  EXPECT_FALSE(p.app.palette_open);
  EXPECT_TRUE(p.app.palette_query.empty());
}

// The highlighted row is outlined a little outside its rect; the rows' own
// clip rect must leave room for all four sides, or only the top and bottom
// lines show and read as separators.
TEST(Palette, TheHighlightedRowsOutlineIsDrawnWhole) {
  PaletteFixture p;
  p.open();
  // The outline is recognised by its colour alone. theme_visuals takes a light flag, hence the
  // negation.
  const uint32_t stroke = ui::theme_visuals(!p.h.ui().dark_mode()).selection_stroke.color.to_imu32();
  int seen = 0;
  ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer)
      for (unsigned k = 0; k < cmd.ElemCount; ++k) {
        // An ImGui command addresses vertices in two steps: IdxOffset + k picks the index, and
        // VtxOffset is added to it as the base vertex.
        const ImDrawVert& v = list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + k] + cmd.VtxOffset];
        if (v.col != stroke) continue;
        ++seen;
        // ClipRect holds the minimum in x and y and the maximum in z and w; half a point of slack
        // is allowed on each side.
        EXPECT_GE(v.pos.x, cmd.ClipRect.x - 0.5f);
        EXPECT_LE(v.pos.x, cmd.ClipRect.z + 0.5f);
        EXPECT_GE(v.pos.y, cmd.ClipRect.y - 0.5f);
        EXPECT_LE(v.pos.y, cmd.ClipRect.w + 0.5f);
      }
  }
  EXPECT_GT(seen, 0) << "the first row is outlined";
}

TEST(Palette, AShorterListMovesTheSelectionToItsLastRow) {
  PaletteFixture p;
  p.open();
  p.type("save");
  p.key(Key::ArrowDown);
  ASSERT_EQ(p.app.palette_selected, 1u);
  p.command("save_all_snapshots").reason = ui::DisabledReason{"", true};  // hidden meanwhile
  // One frame without any key: the selection is corrected while drawing. Two matches shrink to
  // one, so row 1 becomes row 0.
  p.frame();
  EXPECT_EQ(p.app.palette_selected, 0u);
  EXPECT_EQ(p.count("save_all_snapshots"), 0);
}

}  // namespace
}  // namespace qv
