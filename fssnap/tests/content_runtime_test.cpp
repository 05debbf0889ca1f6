// The content runtime of a snapshot, content maintenance, and the pause
// and cancel gate of content jobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "fssnap/content/maintenance_index.hpp"
#include "fssnap/content/runtime.hpp"
#include "fssnap/content/task_control.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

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
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(resumed.load(), 0) << "held while paused";
  c.set_paused(false);
  lanes.clear();
  EXPECT_EQ(resumed.load(), 3);
  EXPECT_FALSE(c.attention());

  c.set_paused(true);
  std::atomic<int> released{0};
  for (int i = 0; i < 3; ++i) lanes.emplace_back([&] { released += c.wait_while_paused() ? 0 : 1; });
  std::this_thread::sleep_for(20ms);
  c.cancel();
  lanes.clear();
  EXPECT_EQ(released.load(), 3) << "cancelling releases every waiter with false";
  c.set_paused(false);
  EXPECT_TRUE(c.attention()) << "stays set once cancelled";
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
  Runtime::bind_source(s, f, source(2));
  EXPECT_EQ(Runtime::source_binding(s, f), source(2));
  EXPECT_EQ(s.content_revision(), 2u) << "every binding counts";
  Runtime& runtime = Runtime::of(s);
  EXPECT_FALSE(runtime.is_idle()) << "a binding alone keeps it busy";
  EXPECT_TRUE(s.has_content_state());

  {
    ContentReadRegistration first = runtime.begin_read(g);
    ContentReadRegistration second = runtime.begin_read(g);
    EXPECT_EQ(runtime.in_flight_read_nodes(), std::vector<NodeId>{g});
    EXPECT_EQ(sorted(runtime.tracked_nodes()), (std::vector<NodeId>{f, g}));
    const NodeId both[] = {f, g};
    runtime.invalidate(both, 9);
    EXPECT_EQ(runtime.read_invalidation(g), 9u) << "seen by both reads of the node";
    EXPECT_FALSE(Runtime::source_binding(s, f)) << "bindings of invalidated nodes go";
  }
  EXPECT_TRUE(runtime.in_flight_read_nodes().empty()) << "two reads begun and ended leave nothing";
  EXPECT_EQ(runtime.read_invalidation(g), 0u);
  EXPECT_TRUE(runtime.is_idle());
  EXPECT_DEATH(Runtime::end_read(*std::make_shared<ContentReadTable>(), g), "never registered");
}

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
  EXPECT_EQ(maintain_content_index(s), (std::vector<NodeId>{c, e, f}))
      << "a removed folder takes its files out; c shared a's size";

  s.set_content_state(c, HashingRule::Exclude);
  EXPECT_EQ(maintain_content_index(s), (std::vector<NodeId>{e, f})) << "a rule change rebuilds everything";
}

TEST_F(Maintenance, RebuildsWhenTheHistoryNoLongerReachesBack) {
  maintain_content_index(s);
  s.record_mutation(c);
  EXPECT_EQ(maintain_content_index(s), std::vector<NodeId>{c}) << "within the history: c's group only";
  for (int i = 0; i < 5000; ++i) s.record_mutation(c);
  EXPECT_EQ(maintain_content_index(s), (std::vector<NodeId>{a, b, c, e})) << "beyond it: a rebuild";
}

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
  o.stamp.logical_size = 9;
  s.set_content_observation(m, o);
  s.record_mutation(zip);
  EXPECT_EQ(maintain_content_index(s), std::vector<NodeId>{m}) << "grouped under its evidence's size";
}

}  // namespace
}  // namespace qv
