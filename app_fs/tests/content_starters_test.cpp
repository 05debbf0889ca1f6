// Handing content work to the jobs: the availability rules of the content
// commands, which nodes a job reads, and the starters' effects.
#include "app_fs/content_work/content_starters.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "app_fs/classification_work/classification_work_state.hpp"
#include "app_fs/content_work/content_job_registry.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/view_model/view_frame.hpp"
#include "fssnap/analysis/content_duplicate_scope.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/tree_fixture.hpp"
#include "qvtest/write_hold.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

// Two open snapshots:
//   slot 0 (acquired): /r/d/{f, .h (hidden)}, /r/pkg (shown collapsed)/{in, sub/deep}, /r/top, /r/empty/
//   slot 3 (not acquired): /q/only, /q/dir/
class ContentStartersTest : public ::testing::Test {
 protected:
  // Also called again for each row of the eligibility table, so it rebuilds everything a row may
  // change: both snapshots, the two display switches and the session entries.
  void SetUp() override {
    s0 = SnapshotHandle::make("/r");
    s1 = SnapshotHandle::make("/q");
    context.show_hidden_files = false;
    context.show_package_contents = false;
    {
      // The write guard must be gone before a view frame reads the snapshot, hence the block.
      auto w = s0.write();
      Snapshot& s = **w;
      d = test::folder(s, "d");
      f = test::file(s, "d/f", 4);
      hidden = test::file(s, "d/.h", 4, 0, flag::HIDDEN_NAME);
      pkg = test::folder(s, "pkg");
      s.set_flags(pkg, s.node(pkg).flags | flag::COLLAPSE);
      in = test::file(s, "pkg/in", 4);
      sub = test::folder(s, "pkg/sub");
      deep = test::file(s, "pkg/sub/deep", 4);
      // The marks are set by hand on all three nodes below pkg, since the tree is built without a
      // scan.
      for (NodeId n : {in, sub, deep}) s.set_flags(n, s.node(n).flags | flag::INSIDE_COLLAPSED);
      top = test::file(s, "top", 4);
      test::folder(s, "empty");
    }
    {
      auto w = s1.write();
      only = test::file(**w, "only", 4);
      test::folder(**w, "dir");
    }
    context.session.snapshots.emplace();
    context.session.snapshots->entries.clear();
    context.session.snapshots->entries.emplace_back(0, s0, "/r", true);
    // Slot 3 sits at index 1, so code that mistakes an index for a slot fails here.
    context.session.snapshots->entries.emplace_back(3, s1, "/q", false);
    context.session.snapshots->next_source = 4;
    context.session.snapshots->active = 0;
  }

  // The names of the nodes, in id order.
  Names names_of(const SnapshotHandle& h, const std::vector<NodeId>& nodes) {
    // The guard stays until the names have been copied into strings.
    auto r = h.read();
    Names out;
    for (NodeId n : nodes) out.emplace_back((*r)->node_name_bytes(n));
    return out;
  }
  // The limit is one second of real time, not of the pump's clock. Callers assert the result,
  // since building can yield no frame.
  std::shared_ptr<ViewFrame> frame() { return build_view_frame(context, 0, std::chrono::steady_clock::now() + 1s); }

  SnapshotHandle s0 = SnapshotHandle::make("/r");
  SnapshotHandle s1 = SnapshotHandle::make("/q");
  NodeId d = 0, f = 0, hidden = 0, pkg = 0, in = 0, sub = 0, deep = 0, top = 0, only = 0;
  RenderContext context;
  testing::JobPump pump{context};
};

TEST_F(ContentStartersTest, EligibleNodesOfOneSnapshot) {
  struct Case {
    const char* what;
    uint8_t mode;
    std::vector<NodeKey> targets;
    // Tells a missing target list from an empty one. Without a list the whole snapshot is
    // considered; an empty list selects nothing.
    bool with_targets;
    // Runs while s0 is held for writing, so it must change the tree through the given reference
    // and not lock s0 itself.
    std::function<void(RenderContext&, Snapshot&)> change;
    Names expected;
  };
  auto none = [](RenderContext&, Snapshot&) {};
  // The target ids are read when this table is built, yet SetUp() replaces the snapshots before
  // each row. They still fit because the tree is built in the same order each time.
  const Case cases[] = {
      {"whole snapshot: files only, no hidden, no package contents", content_mode_find, {}, false, none, {"f", "top"}},
      {"hidden shown", content_mode_find, {}, false,
       [](RenderContext& c, Snapshot&) { c.show_hidden_files = true; }, {"f", ".h", "top"}},
      {"package contents shown", content_mode_find, {}, false,
       [](RenderContext& c, Snapshot&) { c.show_package_contents = true; }, {"f", "in", "deep", "top"}},
      {"include on the package opens it", content_mode_find, {}, false,
       [this](RenderContext&, Snapshot& s) { s.set_content_state(pkg, HashingRule::Include); },
       {"f", "in", "deep", "top"}},
      {"a nearer exclude closes a subfolder again", content_mode_find, {}, false,
       [this](RenderContext&, Snapshot& s) {
         // The nearest rule wins. For pkg/in that is Include on pkg, so it is listed; for
         // pkg/sub/deep it is Exclude on sub, so it is left out. The result is f, in and top.
         s.set_content_state(pkg, HashingRule::Include);
         s.set_content_state(sub, HashingRule::Exclude);
       },
       {"f", "in", "top"}},
      {"include above the package counts too", content_mode_find, {}, false,
       [](RenderContext&, Snapshot& s) { s.set_content_state(kRootId, HashingRule::Include); },
       {"f", "in", "deep", "top"}},
      {"stale package marks: derived from the collapsed folder", content_mode_find, {}, false,
       [this](RenderContext&, Snapshot& s) {
         // With the marks gone, just the collapsed flag on pkg still tells that these nodes are
         // package contents, and they must stay out all the same.
         for (NodeId n : {in, sub, deep}) s.set_flags(n, s.node(n).flags & ~flag::INSIDE_COLLAPSED);
         s.set_behavior_flags_applied();
       },
       {"f", "top"}},
      {"hash request on a folder: hidden and package contents below it too", content_mode_hash,
       {{kRootId, 0}}, true, none, {"f", ".h", "in", "deep", "top"}},
      {"hash request on a subfolder", content_mode_hash, {{sub, 0}}, true, none, {"deep"}},
      {"hash request on a file", content_mode_hash, {{top, 0}}, true, none, {"top"}},
      {"a target of another slot matches nothing", content_mode_hash, {{kRootId, 3}}, true, none, {}},
      {"a target beyond the table matches nothing", content_mode_hash, {{9999, 0}}, true, none, {}},
      {"an empty target list matches nothing", content_mode_hash, {}, true, none, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts the row from a fresh tree, so rules and flags set by the previous row do not leak
    // into it.
    SetUp();
    {
      // The change is made and the lock released before the frame is built, so the frame sees the
      // changed tree.
      auto w = s0.write();
      c.change(context, **w);
    }
    std::shared_ptr<ViewFrame> view = frame();
    ASSERT_TRUE(view);
    ContentEligibility eligibility({*view, 0, c.with_targets ? &c.targets : nullptr, c.mode});
    EXPECT_EQ(names_of(s0, eligibility.eligible_nodes()), c.expected);
  }
}

TEST_F(ContentStartersTest, SlotOutsideTheFrameQualifiesNothing) {
  ViewFrame view;
  auto r = s0.read();
  // The frame holds a plain pointer into the snapshot, so the read guard r has to outlive its use.
  view.sources.push_back(SourceSnapshot{0, &**r});
  ContentEligibility eligibility({view, 3, nullptr, content_mode_find});
  EXPECT_TRUE(eligibility.eligible_nodes().empty());
  EXPECT_FALSE(eligibility.holds(0));
}

TEST_F(ContentStartersTest, PlansPerModeWithScope) {
  std::shared_ptr<ViewFrame> view = frame();
  ASSERT_TRUE(view);
  const auto& entries = context.session.snapshots->entries;

  // No target list means whole snapshots. The scope covers both: f and top from slot 0 and only
  // from slot 3, three files in all.
  ContentWorkPlan find = plan_content_work(entries, *view, content_mode_find, nullptr);
  ASSERT_EQ(find.requests.size(), 2u);
  EXPECT_EQ(find.requests[0].slot, 0);
  EXPECT_TRUE(find.requests[0].target.primary);
  EXPECT_EQ(names_of(s0, *find.requests[0].target.scope), (Names{"f", "top"}));
  EXPECT_EQ(find.requests[1].slot, 3);
  EXPECT_FALSE(find.requests[1].target.primary) << "the second snapshot was not acquired";
  EXPECT_EQ(names_of(s1, *find.requests[1].target.scope), (Names{"only"}));
  {
    auto r = s1.read();
    // The scope is a list of node ids, which mean something just for one state of the tree. The
    // epoch and the mutation count record which state that was.
    EXPECT_EQ(find.requests[1].target.scope_epoch, (*r)->epoch());
    EXPECT_EQ(find.requests[1].target.scope_revision, (*r)->mutation_count());
    ASSERT_TRUE(find.scope);
    EXPECT_EQ(find.scope->size(), 3u);
    EXPECT_EQ(find.scope->epoch_of({only, 3}), (*r)->epoch());
    // Each snapshot numbers its own nodes, so the slot is part of the key: the same number in slot
    // 0 is a different node.
    EXPECT_FALSE(find.scope->contains({only, 0}));
    EXPECT_FALSE(find.scope->contains({hidden, 0}));
  }

  // The hidden file is listed here although the find above left it out, because a hashing request
  // takes what lies below the chosen folder.
  const std::vector<NodeKey> targets{{d, 0}};
  ContentWorkPlan hash = plan_content_work(entries, *view, content_mode_hash, &targets);
  ASSERT_EQ(hash.requests.size(), 1u) << "the snapshot without listed files is dropped";
  EXPECT_EQ(names_of(s0, *hash.requests[0].target.scope), (Names{"f", ".h"}));
  EXPECT_FALSE(hash.scope);

  // The targets name slot 3 first, but the requests follow the order of the open entries, so the
  // snapshot that was not acquired is the second request.
  const std::vector<NodeKey> both{{only, 3}, {top, 0}};
  ContentWorkPlan two = plan_content_work(entries, *view, content_mode_hash, &both);
  ASSERT_EQ(two.requests.size(), 2u);
  EXPECT_TRUE(two.requests[1].target.primary) << "a hashing request reads unacquired snapshots too";
}

TEST_F(ContentStartersTest, FolderOnlySnapshotKeptWhenFindingDroppedWhenHashing) {
  context.session.snapshots->entries.pop_back();
  SnapshotHandle folders = SnapshotHandle::make("/e");
  {
    auto w = folders.write();
    // Folders alone: there is no file to read, so the list of eligible nodes is empty.
    test::folder(**w, "a/b");
  }
  context.session.snapshots->entries.emplace_back(5, folders, "/e", true);
  std::shared_ptr<ViewFrame> view = frame();
  ASSERT_TRUE(view);
  const auto& entries = context.session.snapshots->entries;
  ContentWorkPlan find = plan_content_work(entries, *view, content_mode_find, nullptr);
  ASSERT_EQ(find.requests.size(), 2u);
  // A find keeps the snapshot with an empty scope, whereas hashing, below, drops it for lack of
  // files.
  EXPECT_TRUE(find.requests[1].target.scope->empty());
  const std::vector<NodeKey> targets{{kRootId, 5}};
  EXPECT_TRUE(plan_content_work(entries, *view, content_mode_hash, &targets).requests.empty());
}

TEST_F(ContentStartersTest, CommandRules) {
  struct Case {
    const char* what;
    std::function<void(RenderContext&)> change;
    ContentRuleAnswer find, identify, classify;
  };
  // A default answer means that the command is available; otherwise the answer carries the key of
  // the reason.
  const ContentRuleAnswer ok;
  const ContentRuleAnswer busy = "content-busy", unavailable = "classification-unavailable";
  auto running_job = std::make_shared<ContentJobState>();
  auto ended_job = std::make_shared<ContentJobState>();
  ended_job->running = false;
  // A running content job blocks the find but not the other two commands, while a scan, an
  // identification or a metadata classification blocks those two and not the find. Identifying
  // also needs at least one acquired snapshot.
  const Case cases[] = {
      {"two snapshots, one acquired", [](RenderContext&) {}, ok, ok, ok},
      {"nothing loaded yet", [](RenderContext& c) { c.session.snapshots.reset(); }, busy, unavailable, unavailable},
      {"no snapshot open", [](RenderContext& c) { c.session.snapshots->entries.clear(); }, busy, unavailable, ok},
      {"none acquired",
       [](RenderContext& c) {
         for (auto& e : c.session.snapshots->entries) e.flag = false;
       },
       ok, unavailable, ok},
      {"a content job runs",
       [&](RenderContext& c) { c.content_jobs.push_back({std::make_shared<TaskControl>(), running_job}); }, busy, ok,
       ok},
      {"a content job has ended",
       [&](RenderContext& c) { c.content_jobs.push_back({std::make_shared<TaskControl>(), ended_job}); }, ok, ok, ok},
      {"a scan runs", [](RenderContext& c) { c.session.scanning = true; }, ok, unavailable, unavailable},
      {"an identification runs",
       [](RenderContext& c) {
         // The number is the work's status: 1 counts as running, and 0, in the next row, as ended.
         c.state.get_or_create<IdentificationWorkSlot>().state = std::make_shared<ClassificationWorkState>(1);
       },
       ok, unavailable, unavailable},
      {"an identification has ended",
       [](RenderContext& c) {
         c.state.get_or_create<IdentificationWorkSlot>().state = std::make_shared<ClassificationWorkState>(0);
       },
       ok, ok, ok},
      {"a metadata classification runs",
       [](RenderContext& c) { c.state.get_or_create<MetadataClassificationState>().running = 1; }, ok, unavailable,
       unavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new context for each row keeps the changes from adding up; the two snapshots are shared
    // because no row alters them.
    RenderContext probe;
    probe.session.snapshots.emplace();
    probe.session.snapshots->entries.emplace_back(0, s0, "/r", true);
    probe.session.snapshots->entries.emplace_back(3, s1, "/q", false);
    c.change(probe);
    EXPECT_EQ(find_content_duplicates_disabled_reason(probe), c.find);
    EXPECT_EQ(identify_contents_disabled_reason(probe), c.identify);
    EXPECT_EQ(classify_files_disabled_reason(probe), c.classify);
  }
}

TEST_F(ContentStartersTest, FindStartsOneJobAndKeepsItsScope) {
  ASSERT_TRUE(start_content_duplicates(context, content_mode_find, std::nullopt));
  ASSERT_EQ(context.content_jobs.size(), 1u);
  EXPECT_EQ(context.duplicate_strategy, DuplicateStrategy::Content);
  ASSERT_TRUE(context.content_scope);
  // The files f, top and only, as in the plan for a find.
  EXPECT_EQ(context.content_scope->size(), 3u);
  // A second find is refused while a content job runs, and it leaves no task behind: the task list
  // below holds just two.
  EXPECT_FALSE(start_content_duplicates(context, content_mode_find, std::nullopt)) << "the first job still runs";
  EXPECT_TRUE(start_content_duplicates(context, content_mode_hash, std::vector<NodeKey>{{top, 0}}))
      << "a hashing request does not wait for it";
  EXPECT_EQ(context.content_jobs.size(), 2u);
  EXPECT_FALSE(context.content_scope) << "a hashing request clears the scope";
  ASSERT_TRUE(pump.run_until_idle(50'000'000));
  auto lock = pump.tasks().lock();
  ASSERT_EQ(lock.tasks().size(), 2u);
  EXPECT_EQ(lock.tasks()[0].name, "task-content");
  EXPECT_EQ(lock.tasks()[1].name, "task-content-hash");
}

// A busy shown snapshot starts nothing in that frame: the search waits for
// a later frame (asked 16 ms on) and starts there.
TEST_F(ContentStartersTest, BusySnapshotPutsTheSearchOff) {
  {
    // Holds s0 for writing until the end of the block, so the search cannot read it in this frame.
    testing::WriteHold busy(s0, 5s);
    // Counted beforehand, so the check below proves that this call asked for a new frame.
    const auto repaints = pump.repaint().after_requests().size();
    // True means that the request was accepted, not that a job exists. The strategy and the scope
    // stay as they were until the search really starts.
    EXPECT_TRUE(start_content_duplicates(context, content_mode_find, std::nullopt));
    EXPECT_TRUE(context.content_jobs.empty());
    EXPECT_EQ(context.duplicate_strategy, DuplicateStrategy::NameAndSize);
    EXPECT_FALSE(context.content_scope);
    const auto after = pump.repaint().after_requests();
    ASSERT_GT(after.size(), repaints);
    EXPECT_EQ(after.back(), 16ms);
  }
  // The hold is gone, so the search that was put off starts in this frame.
  pump.run_frame();
  EXPECT_EQ(context.content_jobs.size(), 1u);
  EXPECT_EQ(context.duplicate_strategy, DuplicateStrategy::Content);
  ASSERT_TRUE(pump.run_until_idle(50'000'000));
}

// The total of the identification task: the files listed for it.
uint64_t identification_total(testing::JobPump& pump) {
  EXPECT_TRUE(pump.run_until_idle(50'000'000));
  auto lock = pump.tasks().lock();
  EXPECT_EQ(lock.tasks().size(), 1u);
  // The function returns a value, which rules out ASSERT, so an empty list is handled here to keep
  // the index below valid.
  if (lock.tasks().empty()) return 0;
  EXPECT_EQ(lock.tasks()[0].name, "task-classification");
  return lock.tasks()[0].total.value_or(0);
}

TEST_F(ContentStartersTest, IdentifyListsTheFilesOfAcquiredSnapshots) {
  {
    // Makes top a symbolic link, which takes it out of the five files that slot 0 would otherwise
    // contribute.
    auto w = s0.write();
    (*w)->set_flags(top, (*w)->node(top).flags | flag::SYMLINK);
  }
  ASSERT_TRUE(start_identify_contents(context, pump.clock().now()));
  EXPECT_EQ(classification_work_status(context), 1) << "the run is marked";
  EXPECT_FALSE(start_identify_contents(context, pump.clock().now())) << "one at a time";
  // Unlike the find, the identification also lists hidden files and package contents.
  EXPECT_EQ(identification_total(pump), 4u) << "f, .h, in, deep: no folder, no link, nothing of slot 3";
  EXPECT_EQ(classification_work_status(context), 0);
}

// A busy snapshot is not left out of the identification: the run waits
// for it and then lists its files.
TEST_F(ContentStartersTest, IdentifyWaitsForABusySnapshotInsteadOfLeavingItOut) {
  {
    testing::WriteHold busy(s0, 5s);
    ASSERT_TRUE(start_identify_contents(context, pump.clock().now()));
    // The call returned true, but the status stays 0 until the run gets hold of the snapshot.
    EXPECT_EQ(classification_work_status(context), 0) << "not started yet";
  }
  // One more than in the test above, because top is a plain file here.
  EXPECT_EQ(identification_total(pump), 5u) << "f, .h, in, deep and top";
}

}  // namespace
}  // namespace qv
