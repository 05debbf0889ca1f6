// Copy to and move to: sources keep their selection root, and the chosen
// folder queues the operation only while nothing changed meanwhile.
#include "app_fs/node_commands/copy_move_request.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app_fs/file_operations/file_operation_tasks.hpp"
#include "app_fs/node_commands/node_command_targets.hpp"
#include "fstree/snapshot.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/tree_fixture.hpp"

namespace qv {
namespace {

// Resolves a small selection into targets and selection roots, then hands both to
// copy_move_sources, which pairs each target with the root it sits under.
TEST(CopyMoveSources, TargetsKeepTheirTopmostSelectedAncestorAsRoot) {
  Snapshot s("/r");
  const NodeId F = test::folder(s, "F"), E = test::folder(s, "F/E");
  const NodeId x = test::file(s, "F/x", 1), e = test::file(s, "F/E/e", 1), lone = test::file(s, "G/lone", 1);
  (void)e;
  std::vector<SourceSnapshot> shown{{0, &s}};
  SourceNodeLookup lookup(shown);
  SelectionState selection;
  // The mark 1 on F covers x, the 0 on E cuts E and e out again, and lone is marked by itself.
  // That leaves two targets, x and lone.
  selection.replace(MarkMap{{NodeKey{F, 0}, 1}, {NodeKey{E, 0}, 0}, {NodeKey{lone, 0}, 1}});
  // x lies inside the selection, so the result is the whole selection and not x alone.
  const auto targets = node_command_targets(selection, lookup, NodeKey{x, 0});
  const auto roots = collect_selected_nodes(selection, lookup, NodeKey{x, 0});
  auto sources = copy_move_sources(targets, roots, lookup);
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0].source, "/r/F/x");
  EXPECT_EQ(sources[0].selection_root, "/r/F") << "lands below a folder named after F, without E";
  EXPECT_EQ(sources[1].source, "/r/G/lone");
  // G above it carries no mark, so lone is its own root.
  EXPECT_EQ(sources[1].selection_root, "/r/G/lone");
  // The lookup was built from slot 0 alone, so a key in slot 5 yields no source rather than a
  // refused one.
  EXPECT_TRUE(copy_move_sources({NodeKey{x, 5}}, roots, lookup).empty()) << "a slot not shown is left out";
}

// A node shown under a display name (and everything below it) is not at
// its path on disk: it comes refused, with the path shown in the message.
// A sibling literally named with U+FFFD is an ordinary source.
TEST(CopyMoveSources, NodesShownUnderADisplayNameComeRefused) {
  Snapshot s("/r");
  const std::string shown = "caf\xEF\xBF\xBD";
  const NodeId replaced = test::folder(s, "d/" + shown);
  // The flag sits on the folder alone. The file below it has none of its own, so its refusal has
  // to come from its parent.
  s.set_name_replaced(replaced, true);
  const NodeId below = test::file(s, "d/" + shown + "/x", 1);
  // Same name bytes as the flagged folder but no flag, which shows that the flag decides and not
  // the presence of U+FFFD in the name.
  const NodeId literal = test::file(s, "e/" + shown, 1);
  std::vector<SourceSnapshot> shown_in{{0, &s}};
  SourceNodeLookup lookup(shown_in);
  const std::vector<NodeKey> targets{{replaced, 0}, {below, 0}, {literal, 0}};
  auto sources = copy_move_sources(targets, targets, lookup);
  ASSERT_EQ(sources.size(), 3u);
  const std::string why = ": a name on the way is shown with replacement characters";
  EXPECT_EQ(sources[0].refused, "Not reachable by path: /r/d/" + shown + why);
  EXPECT_EQ(sources[1].refused, "Not reachable by path: /r/d/" + shown + "/x" + why);
  EXPECT_EQ(sources[2].refused, std::nullopt);
  EXPECT_EQ(sources[2].source, "/r/e/" + shown);
}

TEST(CopyMoveDestination, RefusesWhenBusyOrWhenTheSnapshotChanged) {
  RenderContext context;
  testing::JobPump pump(context);
  SnapshotHandle h = SnapshotHandle::make("/r");
  context.session.snapshots.emplace();
  context.session.snapshots->entries.emplace_back(0, h, "/r", true);
  // Recorded before anything changes, as when the folder dialog opens. Each call below compares
  // this record with the handles open at that moment.
  const OpenSnapshots recorded = loaded_snapshot_handles(context);
  const std::vector<RequestedSource> sources{{"/r/a", "/r/a", NodeKey{1, 0}}};

  context.session.scanning = true;
  EXPECT_FALSE(copy_move_destination_chosen(context, sources, recorded, "/dest", false));
  EXPECT_EQ(context.status_error, "Busy");
  EXPECT_EQ(context.state.get<CurrentFileOperation>(), nullptr) << "no task is left behind";
  context.session.scanning = false;

  // The new handle has the same path "/r", so comparing paths would miss the change. The handle
  // itself has to be the recorded one.
  context.session.snapshots->entries[0].handle = SnapshotHandle::make("/r");
  EXPECT_FALSE(copy_move_destination_chosen(context, sources, recorded, "/dest", false));
  EXPECT_EQ(context.status_error,
            "The source document changed while choosing a destination. Select the files again.");

  // With the recorded handle back in place the comparison succeeds again.
  context.session.snapshots->entries[0].handle = h;
  context.file_operation_marker = extract_file_operation;  // an extraction blocks nothing
  EXPECT_TRUE(copy_move_destination_chosen(context, sources, recorded, "/dest", true));
  // The accepted request also clears the error left by the refusal before it.
  EXPECT_FALSE(context.status_error.has_value());
  EXPECT_EQ(context.file_operation_marker, static_cast<uint8_t>(FileOperationKind::Move));
  ASSERT_NE(context.state.get<PendingFileOperation>(), nullptr);
}

}  // namespace
}  // namespace qv
