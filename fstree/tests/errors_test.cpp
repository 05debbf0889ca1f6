/*
 * Checks how errors, user-ignored folders and skipped directories are marked in a Snapshot and how
 * they are shown to the user. A real error raises ERROR_BELOW on the ancestors as soon as it is
 * set, while marks are expected to go down only after refresh_error_marks has run. Further tests
 * compare the status texts of skipped folders, the log entries that report_issues_below produces
 * for a subtree and a display flag that depends on a collapsed ancestor. Tests that compare texts
 * select the UI language first, as the expected strings are English.
 */
#include <gtest/gtest.h>

#include "fstree/skipped_folder_status.hpp"
#include "fstree/snapshot.hpp"
#include "fstree/snapshot_handle.hpp"
#include "l10n/ui_language.hpp"
#include "tree_fixture.hpp"

namespace qv {
namespace {
using test::folder;

TEST(Errors, RealErrorsRaiseMarksUserIgnoredDoesNot) {
  Snapshot s("/r");
  NodeId c = folder(s, "a/b/c");
  NodeId a = *s.lookup_path("a"), b = *s.lookup_path("a/b");
  s.set_error(c, "Permission denied");
  for (NodeId n : {b, a, kRootId}) EXPECT_TRUE(s.flags(n) & flag::ERROR_BELOW);
  // The mark speaks of nodes strictly below, so the folder that carries the error does not get it.
  EXPECT_FALSE(s.flags(c) & flag::ERROR_BELOW);
  EXPECT_TRUE(s.has_real_error(c));

  NodeId other = folder(s, "x/y");
  s.set_error(other, std::string(kUserIgnored));
  EXPECT_FALSE(s.flags(*s.lookup_path("x")) & flag::ERROR_BELOW);
  // An ignored folder has an error text and HAS_ERROR but no real error, so there is nothing for a
  // refresh to recompute.
  EXPECT_FALSE(s.errors_changed());
  EXPECT_FALSE(s.has_real_error(other));
  EXPECT_TRUE(s.flags(other) & flag::HAS_ERROR);

  // Ignoring over the real error lowers the marks on refresh.
  s.set_error(c, std::string(kUserIgnored));
  // Replacing the only real error may leave marks above it outdated, and errors_changed reports
  // that a refresh is due.
  EXPECT_TRUE(s.errors_changed());
  s.refresh_error_marks();
  for (NodeId n : {b, a, kRootId}) EXPECT_FALSE(s.flags(n) & flag::ERROR_BELOW);
}

TEST(Errors, RefreshKeepsMarksAboveRemainingErrorsAndDropsRemovedOnes) {
  Snapshot s("/r");
  NodeId e1 = folder(s, "a/e1"), e2 = folder(s, "a/e2"), gone = folder(s, "g/x");
  for (NodeId n : {e1, e2, gone}) s.set_error(n, "boom");
  NodeId g = *s.lookup_path("g");
  // The flag is set directly on g alone, so g/x keeps its error text. The refresh must therefore
  // pass over errors that lie below a removed folder.
  s.set_flags(g, s.flags(g) | flag::REMOVED);
  s.clear_error(e1);
  s.refresh_error_marks();
  EXPECT_TRUE(s.flags(*s.lookup_path("a")) & flag::ERROR_BELOW);
  EXPECT_TRUE(s.flags(kRootId) & flag::ERROR_BELOW);
  EXPECT_FALSE(s.flags(g) & flag::ERROR_BELOW);
  s.clear_error(e2);
  s.refresh_error_marks();
  // The text on g/x is still there; with e1 and e2 cleared, no error outside the removed branch is
  // left to hold the root's mark.
  EXPECT_FALSE(s.flags(kRootId) & flag::ERROR_BELOW);
}

TEST(Errors, ErrorAndSkipRecordExcludeEachOther) {
  Snapshot s("/r");
  NodeId f = folder(s, "f");
  // Both flags are set beforehand so that the test can see mark_skipped clear them together with
  // the error.
  s.set_flags(f, s.flags(f) | flag::PENDING | flag::COVERAGE_INCOMPLETE);
  s.set_error(f, "boom");
  s.mark_skipped(f, {SkipReason::CrossFilesystemMount, std::nullopt});
  EXPECT_FALSE(s.error_text(f));
  EXPECT_FALSE(s.flags(f) & (flag::HAS_ERROR | flag::PENDING | flag::COVERAGE_INCOMPLETE));
  s.set_error(f, "again");
  EXPECT_EQ(s.skipped_directory(f), nullptr);
}

TEST(SkippedStatus, TextsPerReason) {
  l10n::set_ui_language("en-US");
  auto link = skipped_directory_status_texts({SkipReason::Link, std::nullopt});
  EXPECT_TRUE(link.is_link);
  EXPECT_EQ(link.label, "Destination unavailable");
  EXPECT_EQ(link.tooltip, "Folder link\nDestination unavailable\nLinked contents aren't included in this scan.");
  auto target = skipped_directory_status_texts({SkipReason::Link, "/mnt/x"});
  EXPECT_EQ(target.label, "/mnt/x");
  // The path stands between U+2068 and U+2069, the Unicode isolate characters, which keep its
  // writing direction from reordering the text around it.
  EXPECT_EQ(target.tooltip, "Folder link\nPoints to: \u2068/mnt/x\u2069\nLinked contents aren't included in this scan.");
  auto mount = skipped_directory_status_texts({SkipReason::CrossFilesystemMount, std::nullopt});
  EXPECT_EQ(mount.label, "Not scanned");
  EXPECT_EQ(mount.tooltip,
            "Not scanned\nContents aren't included because this folder is a mount on another filesystem.");
  EXPECT_FALSE(mount.is_link);
}

struct RecordingLog : TaskLogTarget {
  struct Line {
    std::string text;
    std::optional<size_t> path_length;
    bool issue;
  };
  std::vector<Line> lines;
  void log(TaskId, std::string text, std::optional<size_t> path_length, bool issue) override {
    lines.push_back({std::move(text), path_length, issue});
  }
};

TEST(IssueReport, ErrorsAsIssuesSkipsAsLines) {
  l10n::set_ui_language("en-US");
  auto handle = SnapshotHandle::make("/r");
  NodeId skipped;
  {
    // The writer goes out of scope at the end of this block, before the handle is read for the
    // report.
    auto w = handle.write();
    Snapshot& s = **w;
    s.set_error(kRootId, "root failed");
    // Twice the limit, so that the logged text has to be cut.
    s.set_error(folder(s, "a/bad"), std::string(2 * kTaskTextLimit, 'x'));
    skipped = folder(s, "a/mnt");
    s.mark_skipped(skipped, {SkipReason::CrossFilesystemMount, std::nullopt});
    s.set_error(folder(s, "elsewhere"), "not below a");
  }
  RecordingLog log;
  // Starting at "a" must leave out both the root's own error and the one in "elsewhere", so two of
  // the four entries remain.
  report_issues_below(log, 1, handle, *(*handle.read())->lookup_path("a"));
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_TRUE(log.lines[0].issue);
  EXPECT_EQ(log.lines[0].text.rfind("/r/a/bad: xxx", 0), 0u);
  EXPECT_LE(log.lines[0].text.size(), kTaskTextLimit + 3);
  // The length covers the leading path of the text: "/r/a/bad" is 8 bytes, without the colon.
  EXPECT_EQ(log.lines[0].path_length, 8u);
  EXPECT_FALSE(log.lines[1].issue);
  EXPECT_EQ(log.lines[1].text,
            "/r/a/mnt: Not scanned\nContents aren't included because this folder is a mount on another filesystem.");
  RecordingLog all;
  report_issues_below(all, 1, handle, kRootId);
  EXPECT_EQ(all.lines.size(), 4u);
  // The root's relative path is empty, so nothing follows the slash after "/r".
  EXPECT_EQ(all.lines[0].text, "/r/: root failed");
}

TEST(DisplayFlags, InsideCollapsedWalksAncestorsWhenStale) {
  Snapshot s("/r");
  NodeId c = folder(s, "c");
  NodeId inner = test::file(s, "c/x/file", 1);
  s.set_flags(c, s.flags(c) | flag::COLLAPSE);
  // The empty list updates no node, so display_flags has to find the collapsed folder by walking
  // up from the file, here two levels. The collapsed folder itself is not inside anything
  // collapsed.
  s.update_derived_state_for(std::vector<NodeId>{});  // marks stale
  EXPECT_TRUE(s.display_flags(inner) & flag::INSIDE_COLLAPSED);
  EXPECT_FALSE(s.display_flags(c) & flag::INSIDE_COLLAPSED);
}

}  // namespace
}  // namespace qv
