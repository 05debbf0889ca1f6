/*
 * Checks how registered commands turn into the entries of the main, language and hashing menus,
 * and what choosing an entry does. A test adds fake commands to a MenuFixture, adjusts them
 * through the references it gets back, and then asks for the entries, so the fakes must be set up
 * before that call. Menu layout is mostly compared as lists of short texts, which cover order,
 * submenu path and separators at once. Activation goes through testing::activate, and its effects
 * are read from the fakes' run counters and the fixture's app. The interface language is shared by
 * the whole process, so a test that switches it sets it back.
 */
#include <gtest/gtest.h>

#include <set>

#include "command_fakes.hpp"
#include "fsviews/command_menu.hpp"
#include "l10n/ui_language.hpp"

namespace qv {
namespace {

using testing::FakeCommand;
using testing::FakeNodeCommand;
using testing::MenuFixture;

// "Tools › Developer: copy_as_text |2": path, id and separator mark of each entry.
std::vector<std::string> describe(const std::vector<ui::CommandEntry>& entries) {
  // The number after the bar matches the depth of the menu that holds the line. "View › Size
  // display › size_format_mb |1" has it in View, ahead of the submenu, and "|2" on the entry after
  // it puts a line inside Size display.
  std::vector<std::string> out;
  for (const auto& e : entries) {
    std::string text;
    for (const auto& title : e.path) text += title + " › ";
    text += e.id;
    if (e.separator_before) text += " |" + std::to_string(*e.separator_before);
    out.push_back(text);
  }
  return out;
}

using Texts = std::vector<std::string>;

TEST(MainMenu, FollowsTheTableWithItsSeparatorsAndSubmenus) {
  // Added out of order on purpose: quit comes first here but last in the File menu, so the result
  // can only follow the table.
  MenuFixture m;
  m.add("quit");
  m.add("save_snapshot");
  m.add("size_format_mb");
  m.add("toggle_decimal_sizes");
  m.add("close_snapshot");
  m.add("open_website");
  EXPECT_EQ(describe(m.entries()), (Texts{
                                       "File › save_snapshot |1",  // first of its menu: drawn without a line
                                       "File › close_snapshot |1",
                                       "File › quit",
                                       "View › Size display › size_format_mb |1",
                                       "View › Size display › toggle_decimal_sizes |2",
                                       "Help › open_website",
                                   }));
}

TEST(MainMenu, TheTableListsEightySevenIdsOnce) {
  const auto ids = main_menu_ids();
  // Adding or removing an id in the table means changing this count.
  EXPECT_EQ(ids.size(), 87u);
  // A set drops repeats, so equal sizes mean that no id is listed twice.
  EXPECT_EQ(std::set<std::string_view>(ids.begin(), ids.end()).size(), ids.size());
  EXPECT_EQ(ids.front(), "scan_folder");
  EXPECT_EQ(ids.back(), "open_licenses");
}

TEST(MainMenu, ProfilingIdsVanishAndTheirSeparatorIsAbsorbed) {
  // Only three of the table's ids get a command here. Ids without one leave neither an entry nor a
  // gap, and copy_as_text carries a single line before it.
  MenuFixture m;
  m.add("toggle_developer_mode");
  m.add("show_memory_window");
  m.add("copy_as_text");
  EXPECT_EQ(describe(m.entries()), (Texts{
                                       "Tools › Developer › toggle_developer_mode |1",
                                       "Tools › Developer › show_memory_window",
                                       "Tools › Developer › copy_as_text |2",
                                   }));
}

TEST(MainMenu, NodeCommandsWithoutANodeAreDisabledAndTheApplicationEntryWinsASharedId) {
  MenuFixture m;
  // Registered both for the application and for a node. The application's entry is the one that
  // remains, and it keeps its own reason instead of "No item selected".
  m.add("hash_content").reason = ui::DisabledReason{"No snapshot loaded", false};
  m.add_node("hash_content");
  m.add_node("copy_path").reason = ui::DisabledReason{"", true};  // hidden is not asked without a node
  const auto entries = m.entries();
  // One entry for copy_path and one for the shared hash_content. The order is the table's, not
  // that of the calls above.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, "copy_path");
  EXPECT_EQ(entries[0].action, ui::MenuAction::node("copy_path"));
  EXPECT_EQ(entries[0].disabled_reason, "No item selected");
  EXPECT_EQ(entries[1].id, "hash_content");
  EXPECT_EQ(entries[1].action, ui::MenuAction::app("hash_content"));
  EXPECT_EQ(entries[1].disabled_reason, "No snapshot loaded") << "its own answer";
  EXPECT_EQ(entries[1].path, (Texts{"Edit", "Hashing"}));
}

TEST(MainMenu, AHiddenCommandKeepsItsIdAndDuplicatesKeepTheFirst) {
  MenuFixture m;
  // Hidden, yet it still claims its id: the node command added next under the same id does not
  // take its place, so no trash entry appears at all.
  m.add("trash").reason = ui::DisabledReason{"", true};
  m.add_node("trash");
  m.add("quit").label_text = "First";
  m.add("quit").label_text = "Second";
  const auto entries = m.entries();
  // Only quit is left, once, with the label of the command added first.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].label, "First");
}

TEST(MainMenu, CommandsTheTableDoesNotListCloseTheToolsMenu) {
  MenuFixture m;
  m.add("open_website");
  // zeta, classify_files and identify are added in this order but come out alphabetically, after
  // the listed palette command and still ahead of Help.
  m.add("zeta");
  m.add("classify_files");
  m.add("identify");
  m.add("open_command_palette");
  EXPECT_EQ(describe(m.entries()),
            (Texts{"Tools › open_command_palette", "Tools › classify_files", "Tools › identify", "Tools › zeta",
                   "Help › open_website"}));
  // Nothing here belongs to Help or to a listed Tools entry, so the Tools menu has to be created
  // for zeta alone.
  MenuFixture without_help;
  without_help.add("zeta");
  without_help.add("quit");
  EXPECT_EQ(describe(without_help.entries()), (Texts{"File › quit |1", "Tools › zeta"})) << "appended at the end";
}

TEST(MainMenu, EntriesCarryTheCommandsAnswers) {
  MenuFixture m;
  auto& hidden = m.add("toggle_hidden_files");
  hidden.checked_value = true;
  hidden.shortcuts = {ui::Shortcut::cmd(ui::Key::Period)};
  auto& size = m.add("mode_size");
  // An explicit false differs from no answer: the entry must carry it as an unticked state, not
  // drop it.
  size.checked_value = false;
  size.exclusive = true;
  const auto entries = m.entries();
  ASSERT_EQ(entries.size(), 2u);
  // mode_size was added second but stands first in the table, so the indexes below are the reverse
  // of the order of adding.
  EXPECT_EQ(entries[0].id, "mode_size");
  EXPECT_EQ(entries[0].checked, false);
  EXPECT_TRUE(entries[0].is_exclusive);
  EXPECT_EQ(entries[1].checked, true);
  EXPECT_EQ(entries[1].shortcuts, (std::vector<ui::Shortcut>{ui::Shortcut::cmd(ui::Key::Period)}));
  EXPECT_EQ(entries[1].description, "toggle_hidden_files does it");
}

TEST(LanguageEntries, FixedLabelsAndAnExactCodeCheck) {
  struct Case {
    std::string setting;
    std::string checked;
  };
  // The code must match exactly, including case: "de-de" and "de" tick nothing, not even the
  // system entry.
  const Case cases[] = {{"system", "language_system"}, {"de-DE", "language_de-DE"}, {"de-de", ""}, {"de", ""}};
  for (const auto& c : cases) {
    MenuFixture m;
    m.app.ui_language = c.setting;
    m.add("open_command_palette");
    const auto entries = m.entries(true);
    // The palette entry plus five language choices. The loop starts at 1 to skip the palette
    // entry.
    ASSERT_EQ(entries.size(), 6u);
    Texts labels, checked;
    for (std::size_t i = 1; i < entries.size(); ++i) {
      const auto& e = entries[i];
      EXPECT_EQ(e.path, (Texts{"Tools", "Language"}));
      EXPECT_TRUE(e.is_exclusive);
      // Drops the nine characters of "language_", so "language_de-DE" gives the code "de-DE" that
      // the action must carry.
      EXPECT_EQ(e.action, ui::MenuAction::language(e.id.substr(9)));
      labels.push_back(e.label);
      // checked is optional. Comparing with true leaves out both an unticked entry and one without
      // an answer.
      if (e.checked == true) checked.push_back(e.id);
    }
    EXPECT_EQ(labels, (Texts{"System default (follow OS)", "English", "Dansk", "Deutsch", "Chinese (Simplified)"}));
    EXPECT_EQ(checked, c.checked.empty() ? Texts{} : Texts{c.checked}) << c.setting;
    EXPECT_EQ(entries[1].separator_before, 1u) << "the separator after the palette entry";
  }
}

TEST(LanguageEntries, ChoosingOneSwitchesTheLanguageAndSendsTheTitleAgain) {
  MenuFixture m;
  m.add("quit");
  EXPECT_TRUE(testing::activate(m, ui::MenuAction::language("de-DE")));
  EXPECT_EQ(m.app.ui_language, "de-DE");
  // Switching the language must also send the window title to the viewport again, as the latest
  // request.
  EXPECT_EQ(m.h.viewport().requests.back(), "title Quorvan");
  const auto entries = m.entries(true);
  EXPECT_EQ(entries.front().path.front(), "Datei") << "menu titles follow at once";
  EXPECT_EQ(entries.back().label, "Chinese (Simplified)") << "language names stay";
  EXPECT_TRUE(testing::activate(m, ui::MenuAction::language("system")));
  // The setting stays the word "system" and is not replaced by the language it resolves to, so the
  // system entry can be ticked later.
  EXPECT_EQ(m.app.ui_language, "system");
  // Later tests in the same process compare English texts. The checks above are all EXPECT, so a
  // failed one still lets this line run.
  l10n::set_ui_language("en-US");
}

TEST(ActivateMenuEntry, RunsTheFirstCommandOfTheIdAndAnswersItsAnswer) {
  MenuFixture m;
  auto& first = m.add("quit");
  auto& second = m.add("quit");
  // Set after the second add, so the fixture must keep its commands where they are when more are
  // added. The false answer is returned as it is, and the second command is not tried instead.
  first.answer = false;
  EXPECT_FALSE(testing::activate(m, ui::MenuAction::app("quit")));
  EXPECT_EQ(first.runs, 1);
  EXPECT_EQ(second.runs, 0);
  // An id that no command has also answers false.
  EXPECT_FALSE(testing::activate(m, ui::MenuAction::app("nothing")));
}

TEST(ActivateMenuEntry, ANodeCommandWithoutANodeReportsIt) {
  MenuFixture m;
  auto& copy = m.add_node("copy_path");
  EXPECT_FALSE(testing::activate(m, ui::MenuAction::node("copy_path")));
  // Activation stops before the command is run and leaves the reason in the app's status error.
  EXPECT_EQ(copy.runs, 0);
  EXPECT_EQ(m.app.status_error, "No item selected");
}

TEST(DeveloperMenuVisible, HidesDeveloperEntriesOutsideDeveloperMode) {
  // A new RenderContext has developer mode off, which the first half relies on.
  RenderContext app;
  const std::string_view ids[] = {"profiling_toggle", "profiling_capture", "show_memory_window"};
  for (auto id : ids) EXPECT_FALSE(developer_menu_visible(app, id)) << id;
  EXPECT_FALSE(developer_menu_visible(app, "toggle_developer_mode"));
  EXPECT_TRUE(developer_menu_visible(app, "quit"));
  app.developer_mode = true;
  for (auto id : ids) EXPECT_TRUE(developer_menu_visible(app, id)) << id;
  EXPECT_FALSE(developer_menu_visible(app, "toggle_developer_mode")) << "never: its shortcut and the palette reach it";
}

TEST(HashingEntries, AppCommandsStandInForAHiddenNodeHashCommand) {
  struct Case {
    const char* what;
    bool node_hash_hidden;
    bool hashing_only;
    Texts menu;
  };
  // A dropped command hands its separator on. With node hashing hidden, verify_content_baseline is
  // left out and its "|1" moves to show_content_integrity. With hashing only, the Hashing title
  // goes too, so the same line becomes "|0".
  const Case cases[] = {
      {"node hashing hidden: only the six",
       true,
       false,
       {"copy_path[node]", "Hashing › hash_content[app]", "Hashing › find_content_duplicates[app]",
        "Hashing › show_content_integrity[app] |1", "Hashing › hash_include[app] |1"}},
      {"node hashing shown: not added twice",
       false,
       false,
       {"copy_path[node]", "Hashing › hash_content[node]", "Hashing › find_content_duplicates[app]",
        "Hashing › keep_content_updated[app]", "Hashing › verify_content_baseline[app] |1",
        "Hashing › show_content_integrity[app]", "Hashing › hash_include[app] |1"}},
      {"hashing only: no path, top-level separators",
       true,
       true,
       {"hash_content[app]", "find_content_duplicates[app]", "show_content_integrity[app] |0",
        "hash_include[app] |0"}},
  };
  for (const auto& c : cases) {
    MenuFixture m;
    // quit is not a hashing command and is in none of the expected menus, so it would show up if
    // the filter let everything through.
    for (auto id : {"hash_content", "find_content_duplicates", "keep_content_updated", "verify_content_baseline",
                    "show_content_integrity", "hash_include", "quit"})
      m.add(id);
    m.add_node("copy_path");
    // Both branches register the node command; only the hidden flag differs. Hidden, it gives way
    // to the application's hash_content. Shown, it keeps the entry and the application's command
    // is not added beside it.
    if (c.node_hash_hidden)
      m.add_node("hash_content").reason = ui::DisabledReason{"", true};
    else
      m.add_node("hash_content");
    Texts menu;
    for (const auto& e : testing::hashing_entries(m, c.hashing_only)) {
      std::string text;
      for (const auto& title : e.path) text += title + " › ";
      text += e.id;
      // Both kinds of hash_content share one id, so the suffix is what shows which of them made
      // the entry.
      if (e.action.kind != ui::MenuAction::Kind::Language)
        text += e.action.kind == ui::MenuAction::Kind::AppCommand ? "[app]" : "[node]";
      if (e.separator_before) text += " |" + std::to_string(*e.separator_before);
      menu.push_back(text);
    }
    EXPECT_EQ(menu, c.menu) << c.what;
  }
}

TEST(HashingEntries, WhichApplicationCommandsJoin) {
  const std::string_view always[] = {"hash_content",  "hash_include",           "hash_exclude",
                                     "hash_inherit",  "show_content_integrity", "find_content_duplicates"};
  // These three join only when the first argument is true, the case in which the node's own hash
  // command is shown.
  const std::string_view with_node[] = {"keep_content_updated", "create_content_baseline", "verify_content_baseline"};
  for (auto id : always) {
    EXPECT_TRUE(is_hashing_app_command(false, id)) << id;
    EXPECT_TRUE(is_hashing_app_command(true, id)) << id;
  }
  for (auto id : with_node) {
    EXPECT_FALSE(is_hashing_app_command(false, id)) << id;
    EXPECT_TRUE(is_hashing_app_command(true, id)) << id;
  }
  // Even with the wider set, an id that has nothing to do with hashing stays out.
  EXPECT_FALSE(is_hashing_app_command(true, "copy_path"));
}

}  // namespace
}  // namespace qv
