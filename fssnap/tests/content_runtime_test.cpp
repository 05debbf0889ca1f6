// The content runtime of a snapshot, content maintenance, and the pause
// and cancel gate of content jobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <chrono>
#include <thread>

#include "fssnap/content/maintenance_index.hpp"
#include "fssnap/content/runtime.hpp"
#include "fssnap/content/task_control.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Checks the gate that holds and releases worker threads, the record a snapshot keeps of source
// bindings and reads in flight, and the index that groups content files by size. Nodes are built
// in memory by small helpers and then edited. A typical index test runs one pass to settle the
// initial full result, changes a node, records the change on its folder, and compares what the
// next pass returns. A randomized run repeats this against a model counted from scratch.
NodeId add_file(Snapshot& s, NodeId parent, std::string_view name, uint64_t size, uint32_t flags = 0) {
  return s.add_file_node(*s.names().intern(name), parent, size, 0, flags, false, 1, std::nullopt);
}
NodeId add_folder(Snapshot& s, NodeId parent, std::string_view name) {
  return s.add_folder_node(*s.names().intern(name), parent, 0);
}

NativeSource source(uint64_t inode) {
  NativeSource n;
  n.file_id = NativeSource::file_id_of_inode(inode);
  return n;
}

std::vector<NodeId> sorted(std::vector<NodeId> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The waiting threads capture the control and the counters by reference, so the thread vector is
// emptied, which joins them, before a counter is read as final.
TEST(TaskControl, PauseResumeAndCancel) {
  TaskControl fresh;
  EXPECT_TRUE(fresh.wait_while_paused());
  EXPECT_FALSE(fresh.attention());

  TaskControl c;
  c.set_paused(true);
  EXPECT_TRUE(c.attention());
  std::atomic<int> resumed{0};
  std::vector<std::jthread> lanes;
  for (int i = 0; i < 3; ++i) lanes.emplace_back([&] { resumed += c.wait_while_paused() ? 1 : 0; });
  // Gives the three threads time to reach the gate; the check below is meaningful only once they
  // have had a chance to pass it.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(resumed.load(), 0) << "held while paused";
  c.set_paused(false);
  lanes.clear();
  EXPECT_EQ(resumed.load(), 3);
  EXPECT_FALSE(c.attention());

  c.set_paused(true);
  std::atomic<int> released{0};
  // The count is inverted here: a thread adds one when the wait returns false, so 3 means that no
  // waiter took the cancel for a resume.
  for (int i = 0; i < 3; ++i) lanes.emplace_back([&] { released += c.wait_while_paused() ? 0 : 1; });
  std::this_thread::sleep_for(20ms);
  c.cancel();
  lanes.clear();
  EXPECT_EQ(released.load(), 3) << "cancelling releases every waiter with false";
  c.set_paused(false);
  EXPECT_TRUE(c.attention()) << "stays set once cancelled";
  // Cancel outranks pause. The flag is still recorded, but the wait below runs on the test's own
  // thread and would hang if a cancelled control could hold it.
  c.set_paused(true);
  EXPECT_TRUE(c.is_paused());
  EXPECT_FALSE(c.wait_while_paused()) << "cancelled: returns at once";
}

TEST(Runtime, BindingsReadsAndInvalidation) {
  Snapshot s("/r");
  NodeId f = add_file(s, kRootId, "f", 1);
  NodeId g = add_file(s, kRootId, "g", 1);
  EXPECT_FALSE(Runtime::source_binding(s, f));
  EXPECT_EQ(s.content_runtime(), nullptr) << "asking does not create the runtime";

  Runtime::bind_source(s, f, source(1));
  // The second binding replaces the first, yet the revision rises for both, so a reader comparing
  // revisions notices a rebinding as well.
  Runtime::bind_source(s, f, source(2));
  EXPECT_EQ(Runtime::source_binding(s, f), source(2));
  EXPECT_EQ(s.content_revision(), 2u) << "every binding counts";
  Runtime& runtime = Runtime::of(s);
  EXPECT_FALSE(runtime.is_idle()) << "a binding alone keeps it busy";
  EXPECT_TRUE(s.has_content_state());

  {
    // Both registrations cover one node, which is listed once while either is open. They end when
    // the block closes, and that is what the checks after it rely on.
    ContentReadRegistration first = runtime.begin_read(g);
    ContentReadRegistration second = runtime.begin_read(g);
    EXPECT_EQ(runtime.in_flight_read_nodes(), std::vector<NodeId>{g});
    // f is tracked through its binding and g through its reads; the result is sorted because the
    // test relies on no particular order.
    EXPECT_EQ(sorted(runtime.tracked_nodes()), (std::vector<NodeId>{f, g}));
    const NodeId both[] = {f, g};
    runtime.invalidate(both, 9);
    EXPECT_EQ(runtime.read_invalidation(g), 9u) << "seen by both reads of the node";
    // f is asked twice to show that answers match by position: the invalidation at 9 reached f
    // too, but with no read in flight there is nothing to carry it.
    const NodeId asked[] = {f, g, f};
    EXPECT_EQ(runtime.read_invalidations(asked), (std::vector<uint64_t>{0, 9, 0}))
        << "in the order asked; a node without a read in flight has none";
    EXPECT_FALSE(Runtime::source_binding(s, f)) << "bindings of invalidated nodes go";
  }
  EXPECT_TRUE(runtime.in_flight_read_nodes().empty()) << "two reads begun and ended leave nothing";
  EXPECT_EQ(runtime.read_invalidation(g), 0u);
  EXPECT_TRUE(runtime.is_idle());
  // Ends a read in a new, empty table. Begins and ends must balance, and an end without a begin
  // terminates the process instead of being ignored.
  EXPECT_DEATH(Runtime::end_read(*std::make_shared<ContentReadTable>(), g), "never registered");
}

// A lane ends the registrations of a whole batch at once: reads of two
// snapshots mixed, a node read twice, and an empty registration. Ended ones
// end nothing again when destroyed (a second end stops the program).
TEST(Runtime, ReadsEndedTogether) {
  Snapshot s("/r"), other("/o");
  NodeId f = add_file(s, kRootId, "f", 1);
  NodeId g = add_file(s, kRootId, "g", 1);
  NodeId h = add_file(other, kRootId, "h", 1);
  Runtime& runtime = Runtime::of(s);
  Runtime& other_runtime = Runtime::of(other);
  {
    ContentReadRegistration empty;
    ContentReadRegistration a = runtime.begin_read(f), b = runtime.begin_read(g), c = runtime.begin_read(g);
    ContentReadRegistration x = other_runtime.begin_read(h);
    // A second read of f stays out of the batch. Ending a must take away one of f's two reads, not
    // the whole node.
    ContentReadRegistration kept = runtime.begin_read(f);
    // Snapshots alternate and the empty registration sits in the middle, so the batch can't rely
    // on neighbours sharing a table. b and c both count against g.
    ContentReadRegistration* batch[] = {&a, &x, &empty, &b, &c};
    ContentReadRegistration::end_all(batch);
    EXPECT_EQ(runtime.in_flight_read_nodes(), std::vector<NodeId>{f}) << "only the read left out is in flight";
    EXPECT_TRUE(other_runtime.in_flight_read_nodes().empty());
  }
  EXPECT_TRUE(runtime.in_flight_read_nodes().empty());
}

// Fixture with a and b in the size group 100, c alone in 200 and e alone in 300. The link also has
// size 100, so its absence from the results shows that symlinks are left out. Nodes are created in
// the order in which the tests list them, matching the ascending ids a pass returns.
class Maintenance : public ::testing::Test {
 protected:
  void SetUp() override {
    d = add_folder(s, kRootId, "d");
    a = add_file(s, d, "a", 100);
    b = add_file(s, d, "b", 100);
    c = add_file(s, kRootId, "c", 200);
    e = add_file(s, kRootId, "e", 300);
    link = add_file(s, kRootId, "link", 100, flag::SYMLINK);
  }
  Snapshot s{"/r"};
  NodeId d, a, b, c, e, link;
};

TEST_F(Maintenance, ReturnsTheSizeGroupsThatChanged) {
  EXPECT_EQ(maintain_content_index(s), (std::vector<NodeId>{a, b, c, e})) << "the first pass: every content source";
  EXPECT_TRUE(maintain_content_index(s).empty()) << "nothing changed";

  // a grows from 100 to 200, the way a scan records a changed file.
  s.node_mut(a).size = 200;
  // The change is recorded on the folder d, not on a. Group 100 now holds b, and group 200 holds a
  // and c, so those three come back while e stays out.
  s.record_mutation(d);
  EXPECT_EQ(maintain_content_index(s), (std::vector<NodeId>{a, b, c})) << "its old and new groups";

  s.refresh_content_state(e, false);
  EXPECT_TRUE(maintain_content_index(s).empty()) << "no evidence, nothing invalidated";
  s.set_content_observation(e, ContentObservation{});
  s.refresh_content_state(e, false);
  EXPECT_EQ(maintain_content_index(s), std::vector<NodeId>{e}) << "an invalidated file brings its group";

  NodeId f = add_file(s, kRootId, "f", 300);
  EXPECT_EQ(maintain_content_index(s), (std::vector<NodeId>{e, f})) << "an appended file joins a group";

  // Removing d also records a change of the root: its children are looked at once more.
  s.remove_node(d);
  // Before the removal the groups were 100 with b, 200 with a and c, and 300 with e and f. Group
  // 100 disappears and c is what remains of 200.
  EXPECT_EQ(maintain_content_index(s), (std::vector<NodeId>{c, e, f}))
      << "a removed folder takes its files out; c shared a's size";

  // c is missing from the rebuilt result because an excluded file is no longer a content source.
  s.set_content_state(c, HashingRule::Exclude);
  EXPECT_EQ(maintain_content_index(s), (std::vector<NodeId>{e, f})) << "a rule change rebuilds everything";
}

TEST_F(Maintenance, RebuildsWhenTheHistoryNoLongerReachesBack) {
  maintain_content_index(s);
  s.record_mutation(c);
  EXPECT_EQ(maintain_content_index(s), std::vector<NodeId>{c}) << "within the history: c's group only";
  // The count has to stay above the number of changes the history keeps; with a longer history
  // this loop would no longer force a rebuild.
  for (int i = 0; i < 5000; ++i) s.record_mutation(c);
  EXPECT_EQ(maintain_content_index(s), (std::vector<NodeId>{a, b, c, e})) << "beyond it: a rebuild";
}

// The same two calls bring back e's group in the test above, but there a pass had already run.
// Before one, no dirty nodes are kept, and the first pass returns every content source anyway.
TEST_F(Maintenance, InvalidationBeforeTheFirstPassIsNotRecorded) {
  s.set_content_observation(a, ContentObservation{});
  s.refresh_content_state(a, false);
  Runtime& runtime = Runtime::of(s);
  EXPECT_TRUE(runtime.take_dirty().empty());
}

TEST_F(Maintenance, ArchiveMembersWithoutCurrentEvidenceBringEverything) {
  maintain_content_index(s);
  NodeId zip = s.add_folder_node(*s.names().intern("a.zip"), kRootId, flag::EXPANDED_ARCHIVE);
  NodeId m = add_file(s, zip, "m", 7, flag::SINGLE_FILE_MEMBER);
  s.bind_archive_member(m, {"m", 0, 0, zip});
  EXPECT_EQ(maintain_content_index(s), (std::vector<NodeId>{a, b, c, e, m}));
  ContentObservation o;
  // The member was added with size 7 but its evidence says 9, which is the size that counts for
  // grouping.
  o.stamp.logical_size = 9;
  s.set_content_observation(m, o);
  s.record_mutation(zip);
  EXPECT_EQ(maintain_content_index(s), std::vector<NodeId>{m}) << "grouped under its evidence's size";
}

// The index after random edits equals one counted from scratch, and every
// pass returns every file of every size group that gained or lost a file.
TEST(MaintenanceRandom, IndexAndResultFollowRandomEdits) {
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    std::mt19937 rng(seed);
    // Returns 0 to n - 1 and needs n above zero. The 30 files added before the steps guarantee
    // that for the file list.
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    Snapshot s("/r");
    std::vector<NodeId> folders{kRootId}, files;
    int counter = 0;
    auto live = [&](NodeId n) { return !(s.flags(n) & (flag::REMOVED | flag::INHERITED_EXCLUDED)); };
    auto add = [&](bool folder) {
      const NodeId parent = folders[pick(folders.size())];
      if (!live(parent)) return;
      // The counter makes names unique, while sizes run only from 1 to 6, so files share groups
      // often.
      const std::string name = "n" + std::to_string(counter++);
      if (folder)
        folders.push_back(add_folder(s, parent, name));
      else
        files.push_back(add_file(s, parent, name, 1 + pick(6), pick(12) == 0 ? flag::SYMLINK : 0));
      // As a scan records the folder whose listing brought the node.
      s.record_mutation(parent);
    };
    for (int i = 0; i < 8; ++i) add(true);
    for (int i = 0; i < 30; ++i) add(false);

    // Each indexed file with the size it is grouped under, counted from scratch.
    auto expected_entries = [&] {
      std::map<NodeId, uint64_t> out;
      // Plain node sizes are enough for the model, since no archive members are created here.
      for (NodeId n = 0; n < s.node_count(); ++n)
        if (s.is_content_source(n)) out[n] = s.node(n).size;
      return out;
    };
    std::map<NodeId, uint64_t> before;
    for (int step = 0; step < 120; ++step) {
      const size_t op = pick(100);
      if (op < 10) {
        add(true);
      } else if (op < 30) {
        add(false);
      } else if (op < 50) {
        // A file rewritten at another size, as a rescan records it.
        const NodeId f = files[pick(files.size())];
        if (live(f) && live(s.node(f).parent)) {
          s.node_mut(f).size = 1 + pick(6);
          s.record_mutation(s.node(f).parent);
        }
      } else if (op < 62) {
        const NodeId n = pick(3) ? files[pick(files.size())] : folders[pick(folders.size())];
        if (n != kRootId && live(n)) s.remove_node(n);
      } else if (op < 75) {
        const NodeId f = files[pick(files.size())];
        // Evidence is set first because refreshing a file without any invalidates nothing.
        s.set_content_observation(f, ContentObservation{});
        s.refresh_content_state(f, false);
      } else if (op < 78) {
        s.set_content_state(folders[pick(folders.size())], static_cast<HashingRule>(pick(3)));
      }
      // Passes run on about a third of the steps, so one pass often has to absorb several edits,
      // such as a file added and then removed.
      if (pick(3) != 0) continue;

      const std::vector<NodeId> result = maintain_content_index(s);
      const std::map<NodeId, uint64_t> now = expected_entries();
      Runtime& runtime = Runtime::of(s);
      {
        std::lock_guard lock(runtime.maintenance_mutex());
        const MaintenanceIndex& index = *runtime.maintenance_index();
        std::map<NodeId, uint64_t> indexed(index.entries.begin(), index.entries.end());
        ASSERT_EQ(indexed, now) << "seed " << seed << " step " << step;
        size_t grouped = 0;
        // The size groups must mirror the entries: no empty group, each member under its own size,
        // and a total equal to the number of files.
        for (const auto& [size, nodes] : index.sizes) {
          EXPECT_FALSE(nodes.empty());
          for (NodeId n : nodes) EXPECT_EQ(now.at(n), size);
          grouped += nodes.size();
        }
        EXPECT_EQ(grouped, now.size()) << "seed " << seed << " step " << step;
      }
      EXPECT_TRUE(std::is_sorted(result.begin(), result.end()));
      // Sizes whose groups changed since the last pass: all their files are returned.
      std::map<uint64_t, std::set<NodeId>> old_groups, new_groups;
      for (const auto& [n, size] : before) old_groups[size].insert(n);
      for (const auto& [n, size] : now) new_groups[size].insert(n);
      for (const auto& [size, nodes] : new_groups) {
        // A size that is new gets an empty old group here and so counts as changed. For a file
        // going from size 2 to 5, the files left in 2 and those now in 5 must be returned. Extra
        // nodes are allowed, as invalidations and rebuilds add them.
        if (old_groups[size] == nodes) continue;
        for (NodeId n : nodes)
          EXPECT_TRUE(std::binary_search(result.begin(), result.end(), n))
              << "seed " << seed << " step " << step << " size " << size << " node " << n;
      }
      // Kept only when a pass has run, so the next comparison spans the edits of skipped steps
      // too.
      before = now;
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace qv
