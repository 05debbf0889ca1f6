// The item commands' answers and the programs they start: availability by
// state, shell-quoted paths, reveal URIs and programs, the trash run.
#include "app_fs/node_commands/node_command_steps.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "app_fs/file_operations/file_operation_tasks.hpp"
#include "fssnap/scanner.hpp"
#include "qvtest/disk_tree.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using ::testing::ElementsAre;

// Compares the item commands' answers with fixed expectations, and runs none of the reveal or
// terminal programs it checks. Availability and text helpers are called directly, while the trash
// tests scan a real temporary folder into a snapshot. There a node key goes through the lookup to
// become a path, and the queued operation is left in the render context with a marker that makes
// the command busy. The lookup points into the snapshot, so the read guard has to be held while it
// is used. Only the last test pumps the jobs and lets the queued trash run.
TEST(NodeCommandAvailability, FollowsTheBusyStatesAndTheSummary) {
  enum State { idle, moving, extracting, scanning };
  // The four flags say in turn: no targets, a root among them, archive members among them, and
  // ordinary files among them. The mixed summary sets the last two.
  const FileCommandSummary plain{false, false, false, true}, root{false, true, false, true},
      none{true, false, false, false}, members{false, false, true, false}, mixed{false, false, true, true};
  // The expected values are message keys, and an empty one means that the command is available.
  struct Case {
    const char* what;
    State state;
    FileCommandSummary summary;
    std::optional<std::string_view> trash, copy, move;
  };
  // Several reasons can hold at once and one is given. For a root during a scan, trash names the
  // root while copy and move name the scan. Copying is allowed for a root or for archive members
  // alone, where moving is refused.
  const Case cases[] = {
      {"plain files", idle, plain, std::nullopt, std::nullopt, std::nullopt},
      {"a root while scanning", scanning, root, "common-cannot-trash-root", "common-scan-in-progress",
       "common-scan-in-progress"},
      {"a root", idle, root, "common-cannot-trash-root", std::nullopt, "common-not-available-context"},
      {"a move runs", moving, plain, "common-command-in-progress", "common-command-in-progress",
       "common-command-in-progress"},
      {"an extraction runs", extracting, plain, std::nullopt, std::nullopt, std::nullopt},
      {"no targets", idle, none, "common-not-available-context", "common-not-available-context",
       "common-not-available-context"},
      {"archive members only", idle, members, "common-inside-archive", std::nullopt, "common-inside-archive"},
      {"members and files", idle, mixed, "common-inside-archive", "common-mixed-archive", "common-inside-archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new context for each row keeps one row's marker or scan flag out of the next.
    RenderContext context;
    if (c.state == moving) context.file_operation_marker = static_cast<uint8_t>(FileOperationKind::Move);
    // This marker belongs to an extraction, which unlike a move leaves all three commands
    // available.
    if (c.state == extracting) context.file_operation_marker = extract_file_operation;
    if (c.state == scanning) context.session.scanning = true;
    EXPECT_EQ(trash_disabled_reason(context, c.summary), c.trash);
    EXPECT_EQ(copy_move_disabled_reason(context, c.summary, false), c.copy);
    EXPECT_EQ(copy_move_disabled_reason(context, c.summary, true), c.move);
  }
}

TEST(NodeCommandTexts, ShellQuotingAndFileUris) {
  EXPECT_EQ(shell_escaped_path("/srv/data-1.tar"), "/srv/data-1.tar");
  // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
  // added and the quoting opened again.
  EXPECT_EQ(shell_escaped_path("/home/u/My Files/it's"), "'/home/u/My Files/it'\\''s'");
  // The exclamation mark is also taken out of the quotes and escaped; the empty pair at the end is
  // the quoting opened again after it.
  EXPECT_EQ(shell_escaped_path("/a/wow!"), "'/a/wow'\\!''");
  // An empty path still has to be one argument, so it becomes an empty pair of quotes.
  EXPECT_EQ(shell_escaped_path(""), "''");
  EXPECT_EQ(shell_escaped_path("/a/$(rm -rf x)"), "'/a/$(rm -rf x)'");
  // The comma is escaped although a path may hold it: the URIs are later joined with commas into
  // one dbus-send array, where a bare comma would split an item.
  EXPECT_EQ(file_uri("/d/a b,c~_.-"), "file:///d/a%20b%2Cc~_.-");
  // Escaping works byte by byte, so the two UTF-8 bytes of one letter give two escapes.
  EXPECT_EQ(file_uri("/d/\xc3\xa9"), "file:///d/%C3%A9");
}

TEST(NodeCommandTexts, RevealPrograms) {
  // Three files of one folder: one ShowItems call with the URIs in path order.
  auto three = reveal_program({"/d/b", true}, {{"/d/c", true}, {"/d/a", true}, {"/d/b", true}});
  ASSERT_TRUE(three);
  EXPECT_EQ(three->program, "dbus-send");
  EXPECT_EQ(three->args[5], "array:string:file:///d/a,file:///d/b,file:///d/c");
  EXPECT_EQ(three->args.back(), "string:");
  // An item of another folder is dropped; one left opens its folder.
  EXPECT_EQ(reveal_program({"/A/x", true}, {{"/A/x", true}, {"/B/y", true}}), (ProgramRun{"xdg-open", {"/A"}}));
  // The flag is false for a folder that is to be opened itself; with true, as above, the item's
  // parent is opened.
  EXPECT_EQ(reveal_program({"/A/dir", false}, {}), (ProgramRun{"xdg-open", {"/A/dir"}}));
  // The root has no parent to show it in, and naming it twice still gives one plain open.
  EXPECT_EQ(reveal_program({"/", false}, {{"/", false}, {"/", false}}), (ProgramRun{"xdg-open", {"/"}}));
  EXPECT_EQ(terminal_program("/w/x"), (ProgramRun{"x-terminal-emulator", {"--working-directory", "/w/x"}}));
}

TEST(TrashCommand, QueuesTheTargetsPathsOnlyWhenAvailable) {
  testing::TempFolder t;
  t.file("f", "x");
  RenderContext context;
  testing::JobPump pump(context);
  SnapshotHandle h = SnapshotHandle::make(t.path());
  ASSERT_TRUE(scan_path(t.path(), h, nullptr, nullptr));
  context.session.snapshots.emplace();
  context.session.snapshots->entries.emplace_back(0, h, t.path(), true);
  // Stays locked for the rest of the test because the lookup below holds a pointer into this
  // snapshot.
  auto guard = h.read();
  ASSERT_TRUE(guard);
  const NodeId f = *(*guard)->node_for_full_path(t / "f");
  const SourceSnapshot shown[] = {{0, &**guard}};
  const SourceNodeLookup lookup(shown);
  const FileCommandSummary plain{false, false, false, true};
  context.session.scanning = true;
  EXPECT_FALSE(trash_command_run(context, plain, {NodeKey{f, 0}}, lookup));
  EXPECT_EQ(context.state.get<PendingFileOperation>(), nullptr);
  context.session.scanning = false;
  // Of the three keys only the first resolves: the second names source 4, while the lookup knows
  // source 0 alone, and the third is the empty key. The total is therefore 1.
  EXPECT_TRUE(trash_command_run(context, plain, {NodeKey{f, 0}, NodeKey{9, 4}, NodeKey::empty()}, lookup));
  auto* current = context.state.get<CurrentFileOperation>();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->progress->total, 1u) << "keys without a path are left out";
  EXPECT_EQ(context.file_operation_marker, static_cast<uint8_t>(FileOperationKind::Trash));
  EXPECT_FALSE(trash_command_run(context, plain, {NodeKey{f, 0}}, lookup)) << "once is enough: the trash is now busy";
}

// A node shown under a display name is refused by the trash it is queued
// for: the job never reaches the disk through its display path, which here
// names a sibling literally called so.
TEST(TrashCommand, ANodeShownUnderADisplayNameIsRefusedNotItsLiteralSibling) {
  testing::TempFolder t;
  const std::string shown = t / "caf\xEF\xBF\xBD";
  // A lone E9 byte is not valid UTF-8, so this name is shown with the replacement character, whose
  // bytes are EF BF BD. The next file has exactly those bytes as its real name, so both share one
  // display path.
  t.file("caf\xE9", "raw");
  t.file("caf\xEF\xBF\xBD", "literal");
  t.folder("home");
  // Should anything reach the trash after all, it is this test's own.
  ::setenv("XDG_DATA_HOME", (t / "home").c_str(), 1);
  RenderContext context;
  testing::JobPump pump(context);
  SnapshotHandle h = SnapshotHandle::make(t.path());
  ASSERT_TRUE(scan_path(t.path(), h, nullptr, nullptr));
  context.session.snapshots.emplace();
  context.session.snapshots->entries.emplace_back(0, h, t.path(), true);
  NodeId replaced = kNoNode;
  {
    auto guard = h.read();
    for (NodeId id = 1; id < (*guard)->node_count(); ++id)
      if ((*guard)->name_replaced(id)) replaced = id;
    ASSERT_NE(replaced, kNoNode);
    const SourceSnapshot in[] = {{0, &**guard}};
    ASSERT_TRUE(trash_command_run(context, {false, false, false, true}, {NodeKey{replaced, 0}}, SourceNodeLookup(in)));
  }
  // Kept from before the pump runs, so the finished card can still be found by its task id.
  auto progress = context.state.get<CurrentFileOperation>()->progress;
  (void)file_operation_close_guard(context, false, pump.clock().now());
  ASSERT_TRUE(pump.run_until_idle());
  ::unsetenv("XDG_DATA_HOME");
  auto lock = pump.tasks().lock();
  const TaskRecord& card = *lock.find(progress->task->id());
  EXPECT_EQ(card.outcome, TaskOutcome::failed);
  EXPECT_EQ(card.last_issue,
            "Not reachable by path: " + shown + ": a name on the way is shown with replacement characters");
  // Both files must keep their contents: the refused one, and the sibling that its display path
  // would have hit.
  EXPECT_EQ(testing::disk_entry(t / "caf\xE9"), "f:raw");
  EXPECT_EQ(testing::disk_entry(shown), "f:literal");
}

}  // namespace
}  // namespace qv
