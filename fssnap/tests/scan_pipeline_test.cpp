#include "fssnap/scan_pipeline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "fssnap/scan_timing.hpp"
#include "scan_fixture.hpp"

namespace qv {
namespace {

using testing::LogRecorder;

ScanBatch batch_for(const Snapshot& s, NodeId node, bool final_chunk = true) {
  ScanBatch b;
  b.epoch = s.epoch();
  b.mutation_count = s.mutation_count();
  b.node = node;
  b.has_children = !s.children(node).empty();
  b.final_chunk = final_chunk;
  return b;
}

// Records view their text: the names are string literals.
FileRecord file(std::string_view name) {
  FileRecord f;
  f.name = name;
  f.size = 1;
  f.allocated = 4096;
  return f;
}

// What an update loop runs against: a snapshot "/r", its channels and the
// loop's state.
struct PipelineParts {
  PipelineParts() {
    state.cancel = cancel;
    std::tie(work_tx, work_rx) = make_bounded_channel<FolderWorkItem>(32);
    std::tie(batch_tx, batch_rx) = make_bounded_channel<ScanMessage>(16);
  }
  // Opens a scan with the root queued, as the driver does.
  void begin_scan_of_root() {
    auto w = handle.write();
    (*w)->begin_scan();
    (*w)->scanning_state()->scope_counter = 1;
    (*w)->node_mut(kRootId).flags |= flag::QUEUED | flag::PENDING;
  }
  SnapshotHandle handle = SnapshotHandle::make("/r");
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  ScanTiming timing;
  ScanPipelineConfig config;
  ScanApplyState state;
  Sender<FolderWorkItem> work_tx;
  Receiver<FolderWorkItem> work_rx;
  Sender<ScanMessage> batch_tx;
  Receiver<ScanMessage> batch_rx;
};

class Pipeline : public ::testing::Test, protected PipelineParts {};

// The feeding order must not depend on how many items fit into the work
// queue at a time: with a short queue most feeds are refused in part, and
// what did not fit goes back where it came from.
class PipelineFeed : public Pipeline, public ::testing::WithParamInterface<size_t> {};

TEST_P(PipelineFeed, FeedsTheNewestSubfoldersFirstAndEveryEighthTheOldest) {
  const size_t capacity = GetParam();
  std::tie(work_tx, work_rx) = make_bounded_channel<FolderWorkItem>(capacity);
  // Short waits for messages, so that the loop offers again soon after the
  // test took an item from a full queue.
  config.receive_deadline = std::chrono::milliseconds(2);
  begin_scan_of_root();
  ScanBatch b;
  {
    auto r = handle.read();
    b = batch_for(**r, kRootId);
  }
  for (int i = 1; i <= 16; ++i)
    b.folders.push_back({b.keep(fmt::format("f{:02}", i)), b.keep(fmt::format("/r/f{:02}", i)), flag::FOLDER});
  ASSERT_TRUE(batch_tx.send(std::move(b)));

  Status status;
  std::thread loop([&] { status = ScanPipeline::run(handle, batch_rx, timing, config, state, work_tx); });
  std::vector<std::string> order;
  for (int i = 0; i < 16; ++i) {
    auto item = work_rx.recv();
    ASSERT_TRUE(item);
    order.push_back(item->path.substr(3));
    // A short queue is full again, and has room for one, at the next offer.
    if (capacity < 16) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Nobody lists these folders: only the cancellation ends the loop, once
  // nothing waits in it.
  cancel->store(true);
  batch_tx.close();
  loop.join();
  EXPECT_TRUE(status) << status.error().display();
  EXPECT_EQ(order, (std::vector<std::string>{"f16", "f15", "f14", "f13", "f12", "f11", "f10", "f01", "f09", "f08",
                                             "f07", "f06", "f05", "f04", "f03", "f02"}));
  EXPECT_FALSE(work_rx.recv().has_value());  // the loop closed its sender
  auto r = handle.read();
  EXPECT_EQ((*r)->scanning_state()->scope_counter, 16u);
  EXPECT_FALSE((*r)->flags(kRootId) & flag::PENDING);
}

INSTANTIATE_TEST_SUITE_P(WorkQueueCapacity, PipelineFeed, ::testing::Values(size_t{32}, size_t{3}));

TEST_F(Pipeline, AppliesAHoldAndWarnsWhenItTakesTooLong) {
  LogRecorder log;
  config.lock_warning_threshold = std::chrono::nanoseconds(0);
  {
    auto r = handle.read();
    ASSERT_TRUE(batch_tx.send(FolderStarted{(*r)->epoch() + 1, 0, kRootId, false}));
    ScanBatch first = batch_for(**r, kRootId, false);
    first.files = {file("a")};
    ASSERT_TRUE(batch_tx.send(std::move(first)));
    ScanBatch last = batch_for(**r, kRootId);
    last.files = {file("b")};
    ASSERT_TRUE(batch_tx.send(std::move(last)));
  }
  batch_tx.close();
  // Without a scanning state nothing is outstanding: the loop closes the
  // work queue as soon as it has applied what came, and ends.
  Status status = ScanPipeline::run(handle, batch_rx, timing, config, state, work_tx);
  ASSERT_TRUE(status) << status.error().display();
  EXPECT_FALSE(work_rx.recv().has_value());

  // The three queued messages go in one hold, unless applying them outlasts
  // the hold budget (a loaded or instrumented build): the loop then ends the
  // hold after a completed message and takes the rest in the next one. Every
  // hold warns at a zero threshold, and the holds together consume all three.
  auto warnings = log.starting_with("[scanner] WARNING: Snapshot write lock held for ");
  ASSERT_GE(warnings.size(), 1u);
  ASSERT_LE(warnings.size(), 3u);
  if (warnings.size() == 1) {
    EXPECT_TRUE(warnings[0].ends_with(" across 3 application steps (3 batches consumed)")) << warnings[0];
  }
  size_t consumed = 0;
  for (const std::string& w : warnings) {
    const size_t open = w.rfind('(');
    ASSERT_NE(open, std::string::npos) << w;
    EXPECT_TRUE(w.ends_with(" batches consumed)")) << w;
    consumed += std::stoul(w.substr(open + 1));
  }
  EXPECT_EQ(consumed, 3u);
  EXPECT_EQ(log.at_level(task_log_level::warning).size(), warnings.size());
  auto streamed = log.starting_with("streamed-folder ");
  ASSERT_EQ(streamed.size(), 1u);
  EXPECT_TRUE(streamed[0].starts_with("streamed-folder chunks=2 entries=2 apply_steps=2 max_apply_step="));
  EXPECT_TRUE(streamed[0].ends_with(" coverage_complete=true"));
  auto r = handle.read();
  EXPECT_EQ((*r)->children(kRootId).size(), 2u);
  EXPECT_FALSE((*r)->flags(kRootId) & flag::LISTING);  // the notice of another epoch changed nothing
}

TEST_F(Pipeline, BatchOfAReplacedSnapshotCancelsTheScan) {
  begin_scan_of_root();
  {
    auto r = handle.read();
    ScanBatch stale = batch_for(**r, kRootId);
    stale.epoch += 1;
    stale.files = {file("x")};
    ASSERT_TRUE(batch_tx.send(std::move(stale)));
  }
  batch_tx.close();
  UpdateThreadContext context{work_tx, std::move(batch_rx), cancel, handle, std::make_shared<ScanTiming>(), nullptr,
                              false, nullptr};
  UpdateThreadResult result = run_scan_update_thread(std::move(context));
  ASSERT_FALSE(result.status);
  EXPECT_EQ(result.status.error().display(), "Directory reconciliation cancelled");
  EXPECT_TRUE(cancel->load());
  auto r = handle.read();
  EXPECT_TRUE((*r)->flags(kRootId) & flag::PENDING);
  EXPECT_TRUE((*r)->children(kRootId).empty());
}

TEST_F(Pipeline, QueuedSubfolderGetsNoSecondWorkItem) {
  NodeId a;
  {
    auto w = handle.write();
    a = (*w)->add_folder_node(*(*w)->names().intern("a"), kRootId, 0);
    (*w)->node_mut(a).flags |= flag::QUEUED;
    ScanBatch b = batch_for(**w, kRootId);
    b.folders = {{"a", "/r/a", flag::FOLDER}};
    ASSERT_TRUE(batch_tx.send(std::move(b)));
  }
  batch_tx.close();
  state.is_rescan = true;
  Status status = ScanPipeline::run(handle, batch_rx, timing, config, state, work_tx);
  ASSERT_TRUE(status);
  EXPECT_FALSE(work_rx.recv().has_value());
  EXPECT_EQ(state.touched, std::vector<NodeId>{kRootId});
}

// LISTING_BELOW must mark exactly the ancestors of the folders being listed
// while notices and final chunks arrive in the orders that concurrent
// workers produce: siblings listed together, a folder announced below one
// still being listed, and a folder that finishes before its subfolder does.
TEST_F(Pipeline, ListingBelowMarksExactlyTheAncestorsOfListedFolders) {
  std::map<std::string, NodeId> id{{"r", kRootId}};
  {
    auto w = handle.write();
    Snapshot& s = **w;
    for (auto [name, parent] : {std::pair{"a", "r"}, {"b", "r"}, {"a1", "a"}, {"a2", "a"}, {"x", "a1"}})
      id[name] = s.add_folder_node(*s.names().intern(name), id[parent], 0);
  }
  begin_scan_of_root();
  state.is_rescan = true;
  Status status;
  std::thread loop([&] { status = ScanPipeline::run(handle, batch_rx, timing, config, state, work_tx); });

  auto notice = [&](const std::string& name) {
    auto r = handle.read();
    return ScanMessage(FolderStarted{(*r)->epoch(), (*r)->mutation_count(), id[name], true});
  };
  auto answer = [&](const std::string& name) {
    auto r = handle.read();
    ScanBatch b = batch_for(**r, id[name]);
    // Every listing finds the subfolders the folder already has.
    for (NodeId c : (*r)->children(id[name])) {
      std::string_view child = b.keep((*r)->name_bytes((*r)->node(c).name));
      b.folders.push_back({child, b.keep("/r/" + std::string(child)), flag::FOLDER});
    }
    return ScanMessage(std::move(b));
  };
  struct Step {
    bool started;  // a notice, else the folder's final chunk
    std::string folder;
  };
  const Step steps[] = {{true, "r"}, {false, "r"}, {true, "a"},   {true, "b"},   {true, "a1"},
                        {false, "b"}, {false, "a"}, {true, "x"}, {false, "a1"}, {false, "x"}};
  for (const Step& step : steps) {
    SCOPED_TRACE((step.started ? "notice of " : "final chunk of ") + step.folder);
    ASSERT_TRUE(batch_tx.send(step.started ? notice(step.folder) : answer(step.folder)));
    // Applied once the folder's LISTING mark shows the message.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool applied = false;
    while (!applied && std::chrono::steady_clock::now() < deadline) {
      {
        auto r = handle.read();
        applied = (((*r)->flags(id[step.folder]) & flag::LISTING) != 0) == step.started;
      }
      if (!applied) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(applied);
    auto r = handle.read();
    const Snapshot& s = **r;
    std::set<NodeId> expected;
    for (NodeId n = 0; n < s.node_count(); ++n)
      if (s.flags(n) & flag::LISTING)
        for (NodeId a = n; a != kRootId;) expected.insert(a = s.node(a).parent);
    for (const auto& [name, node] : id)
      EXPECT_EQ((s.flags(node) & flag::LISTING_BELOW) != 0, expected.contains(node)) << name;
  }
  cancel->store(true);
  batch_tx.close();
  loop.join();
  EXPECT_TRUE(status) << status.error().display();
  auto r = handle.read();
  EXPECT_TRUE((*r)->scanning_state()->listing_below.empty());
  EXPECT_TRUE((*r)->scanning_state()->listing_folders.empty());
}

constexpr uint32_t kScanBits =
    flag::PENDING | flag::PENDING_BELOW | flag::QUEUED | flag::LISTING | flag::LISTING_BELOW;

// The scan bookkeeping of a snapshot, every node's by path: what a folder
// listed ahead must leave as an ordinary one would.
std::vector<std::string> scan_state_of(const Snapshot& s) {
  std::vector<std::string> out;
  for (NodeId id = 0; id < s.node_count(); ++id)
    out.push_back(fmt::format("{} {:#x}", s.relative_path(id), s.flags(id) & kScanBits));
  const ScanningState* scan = s.scanning_state();
  if (!scan) return out;
  out.push_back(fmt::format("scope {}", scan->scope_counter));
  for (NodeId id : scan->listing_folders) out.push_back("listing " + s.relative_path(id));
  for (const auto& [id, count] : scan->listing_below)
    out.push_back(fmt::format("listing below {} {}", s.relative_path(id), count));
  for (const auto& [id, count] : scan->pending_children)
    out.push_back(fmt::format("pending children {} {}", s.relative_path(id), count));
  std::sort(out.begin(), out.end());
  return out;
}

// The root's listing with subfolders a and b, b marked as listed ahead
// under ticket 7.
ScanBatch root_with_b_ahead(const Snapshot& s) {
  ScanBatch b = batch_for(s, kRootId);
  b.folders = {{"a", "/r/a", flag::FOLDER}, {"b", "/r/b", flag::FOLDER}};
  b.ahead_child = 1;
  b.ahead_child_ticket = 7;
  return b;
}

// The root's listing with subfolders a, b and .c, those from `first`
// on listed ahead under tickets 10, 11, 12 (a's, b's, .c's).
ScanBatch root_with_three_ahead_from(const Snapshot& s, uint32_t first) {
  ScanBatch b = batch_for(s, kRootId);
  b.folders = {{"a", "/r/a", flag::FOLDER}, {"b", "/r/b", flag::FOLDER},
               {".c", "/r/.c", flag::FOLDER | flag::HIDDEN_NAME}};
  b.ahead_child = first;
  b.ahead_child_ticket = 10 + first;
  return b;
}

// A batch listed ahead under `ticket`: its folder is known by the ticket only.
ScanBatch ahead_batch(const Snapshot& s, uint64_t ticket) {
  ScanBatch b;
  b.epoch = s.epoch();
  b.ahead_ticket = ticket;
  return b;
}

// What a worker answers for an item: its folder holds one file.
ScanMessage answer_for(const FolderWorkItem& item) {
  ScanBatch b;
  b.epoch = item.epoch;
  b.mutation_count = item.mutation_count;
  b.node = item.node;
  b.has_children = item.has_children;
  b.hidden = item.hidden;
  b.files = {file("listed")};
  return ScanMessage(std::move(b));
}

// A scan of the snapshot "/r" with its root queued, as the driver leaves
// it, and its update loop on a thread of its own: ended by finish(), or by
// a cancellation when a failed assertion leaves the test early.
struct LoopUnderTest : PipelineParts {
  LoopUnderTest() { begin_scan_of_root(); }
  ~LoopUnderTest() {
    if (!loop.joinable()) return;
    cancel->store(true);
    finish();
  }
  void start() {
    loop = std::thread([this] { status = ScanPipeline::run(handle, batch_rx, timing, config, state, work_tx); });
  }
  void finish() {
    batch_tx.close();
    if (loop.joinable()) loop.join();
  }
  // Starts the loop, answers every work item it hands out (answer_for)
  // until the scan settles and the loop closes the queue, and finishes.
  // A scan that does not settle is cancelled. The items, as `describe`
  // writes them, in the order they came.
  std::vector<std::string> answer_until_settled(
      const std::function<std::string(const FolderWorkItem&)>& describe) {
    start();
    std::vector<std::string> queued;
    for (;;) {
      auto item = work_rx.recv_for(std::chrono::seconds(2));
      if (!item) {
        if (item.error() == RecvError::timeout) cancel->store(true);
        break;
      }
      queued.push_back(describe(*item));
      EXPECT_TRUE(batch_tx.send(answer_for(*item)));
    }
    finish();
    return queued;
  }

  Status status;
  std::thread loop;
};

// b, listed ahead with its own subfolder c listed ahead too, is taken so
// when the root's batch is a plain new folder's: no work item for either,
// their batches fill them in. Otherwise b gets a work item as usual and
// what was listed ahead for it is dropped, c included. Either way the scan
// settles with no scan mark left.
TEST(PipelineListAhead, SubfolderIsTakenAheadOnlyFromAPlainListingElseQueuedAsUsual) {
  struct Case {
    const char* name;
    std::function<void(ScanBatch& root, ScanApplyState&)> vary;
    bool two_chunks;
    bool taken;
  };
  const Case cases[] = {
      {"plain", {}, false, true},
      {"rescan", [](ScanBatch&, ScanApplyState& st) { st.is_rescan = true; }, false, false},
      {"listing error", [](ScanBatch& b, ScanApplyState&) { b.listing_error = "Failed to get metadata: x"; }, false,
       false},
      {"named refresh", [](ScanBatch& b, ScanApplyState&) { b.refresh_names = NameSet{"a", "b"}; }, false, false},
      {"ticket for no subfolder", [](ScanBatch& b, ScanApplyState&) { b.ahead_child = 2; }, false, false},
      {"two chunks", {}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopUnderTest t;
    {
      auto r = t.handle.read();
      const Snapshot& s = **r;
      ScanBatch root = root_with_b_ahead(s);
      if (c.vary) c.vary(root, t.state);
      if (c.two_chunks) {
        ScanBatch first = batch_for(s, kRootId, false);
        first.files = {file("p")};
        ASSERT_TRUE(t.batch_tx.send(std::move(first)));
      }
      ASSERT_TRUE(t.batch_tx.send(std::move(root)));
      ScanBatch b = ahead_batch(s, 7);
      b.files = {file("x")};
      b.folders = {{"c", "/r/b/c", flag::FOLDER}};
      b.ahead_child_ticket = 8;
      ASSERT_TRUE(t.batch_tx.send(std::move(b)));
      ScanBatch in_c = ahead_batch(s, 8);
      in_c.files = {file("y")};
      ASSERT_TRUE(t.batch_tx.send(std::move(in_c)));
    }
    std::vector<std::string> queued = t.answer_until_settled([](const FolderWorkItem& item) { return item.path; });
    ASSERT_TRUE(t.status) << t.status.error().display();
    EXPECT_FALSE(t.cancel->load()) << "the scan did not settle";
    std::sort(queued.begin(), queued.end());
    auto r = t.handle.read();
    const Snapshot& s = **r;
    if (c.taken) {
      EXPECT_EQ(queued, std::vector<std::string>{"/r/a"});
      EXPECT_TRUE(testing::has_node(s, "b/x"));
      EXPECT_TRUE(testing::has_node(s, "b/c/y"));
      EXPECT_EQ(t.state.listed_ahead, 2u);
    } else {
      EXPECT_EQ(queued, (std::vector<std::string>{"/r/a", "/r/b"}));
      EXPECT_TRUE(testing::has_node(s, "b/listed"));
      EXPECT_FALSE(testing::has_node(s, "b/x"));
      EXPECT_FALSE(testing::has_node(s, "b/c"));
      EXPECT_EQ(t.state.listed_ahead, 0u);
    }
    EXPECT_TRUE(testing::has_node(s, "a/listed"));
    for (const std::string& line : scan_state_of(s))
      EXPECT_TRUE(line.ends_with(" 0x0") || line == "scope 0") << line;
  }
}

// With several subfolders listed ahead, each is taken so on its own ticket
// (b's own subfolder d too) when the root's batch is a plain new folder's,
// and those before the first named are queued as usual. When the root's
// batch cannot lead on, every subfolder is queued (the hidden one's item
// marked so) and all that was listed ahead below it is dropped. Either way
// the scan settles with no scan mark left.
TEST(PipelineListAhead, SeveralSubfoldersAreTakenAheadEachByItsTicket) {
  struct Case {
    const char* name;
    uint32_t first;
    std::function<void(ScanBatch& root, ScanApplyState&)> vary;
    bool two_chunks;
    std::vector<std::string> queued;
    uint64_t listed_ahead;
  };
  const std::vector<std::string> all = {"/r/.c hidden", "/r/a", "/r/b"};
  const Case cases[] = {
      {"all", 0, {}, false, {}, 4},
      {"from the second", 1, {}, false, {"/r/a"}, 3},
      {"from the last", 2, {}, false, {"/r/a", "/r/b"}, 1},
      {"tickets past the records", 3, {}, false, all, 0},
      {"rescan", 0, [](ScanBatch&, ScanApplyState& st) { st.is_rescan = true; }, false, all, 0},
      {"listing error", 0, [](ScanBatch& b, ScanApplyState&) { b.listing_error = "Failed to get metadata: x"; },
       false, all, 0},
      {"two chunks", 0, {}, true, all, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopUnderTest t;
    {
      auto r = t.handle.read();
      const Snapshot& s = **r;
      ScanBatch root = root_with_three_ahead_from(s, c.first);
      if (c.vary) c.vary(root, t.state);
      if (c.two_chunks) {
        ScanBatch first = batch_for(s, kRootId, false);
        first.files = {file("p")};
        ASSERT_TRUE(t.batch_tx.send(std::move(first)));
      }
      ASSERT_TRUE(t.batch_tx.send(std::move(root)));
      // What workers would send for the tickets the root's batch names,
      // in an order they may: b's subfolder d is named by b's batch.
      for (uint64_t ticket = 10 + c.first; ticket <= 12; ++ticket) {
        ScanBatch ahead = ahead_batch(s, ticket);
        ahead.files = {file("x")};
        if (ticket == 11) {
          ahead.folders = {{"d", "/r/b/d", flag::FOLDER}};
          ahead.ahead_child_ticket = 20;
        }
        ASSERT_TRUE(t.batch_tx.send(std::move(ahead)));
        if (ticket == 11) {
          ScanBatch in_d = ahead_batch(s, 20);
          in_d.files = {file("y")};
          ASSERT_TRUE(t.batch_tx.send(std::move(in_d)));
        }
      }
    }
    std::vector<std::string> queued = t.answer_until_settled(
        [](const FolderWorkItem& item) { return item.path + (item.hidden ? " hidden" : ""); });
    ASSERT_TRUE(t.status) << t.status.error().display();
    EXPECT_FALSE(t.cancel->load()) << "the scan did not settle";
    std::sort(queued.begin(), queued.end());
    EXPECT_EQ(queued, c.queued);
    EXPECT_EQ(t.state.listed_ahead, c.listed_ahead);
    auto r = t.handle.read();
    const Snapshot& s = **r;
    for (const char* folder : {"a", "b", ".c"}) {
      SCOPED_TRACE(folder);
      const bool taken = std::none_of(c.queued.begin(), c.queued.end(), [&](const std::string& q) {
        return q.starts_with(fmt::format("/r/{}", folder));
      });
      EXPECT_TRUE(testing::has_node(s, fmt::format("{}/{}", folder, taken ? "x" : "listed")));
      EXPECT_FALSE(testing::has_node(s, fmt::format("{}/{}", folder, taken ? "listed" : "x")));
    }
    EXPECT_EQ(testing::has_node(s, "b/d/y"), c.listed_ahead >= 3);
    for (const std::string& line : scan_state_of(s))
      EXPECT_TRUE(line.ends_with(" 0x0") || line == "scope 0") << line;
  }
}

// A scan cancelled while a folder is listed ahead ends with the same scan
// marks, counts and pending state as when the folder was queued as usual
// and its worker had announced it; also when a first chunk of the folder
// had come (which marks a folder listed ahead as being listed).
TEST(PipelineListAhead, CancelledMidwayLeavesTheStateOfAnOrdinaryListing) {
  for (bool partial : {false, true}) {
    std::vector<std::string> ends[2];
    for (bool ahead : {true, false}) {
      SCOPED_TRACE(fmt::format("{}{}", ahead ? "listed ahead" : "queued as usual", partial ? ", one chunk in" : ""));
      LoopUnderTest t;
      {
        auto r = t.handle.read();
        ScanBatch root = root_with_b_ahead(**r);
        if (!ahead) root.ahead_child_ticket = 0;
        ASSERT_TRUE(t.batch_tx.send(std::move(root)));
      }
      t.start();
      std::optional<FolderWorkItem> b_item;
      for (size_t items = ahead ? 1 : 2; items > 0; --items) {
        auto item = t.work_rx.recv_for(std::chrono::seconds(5));
        ASSERT_TRUE(item);
        if (item->path == "/r/b") b_item = std::move(*item);
      }
      ASSERT_EQ(b_item.has_value(), !ahead);
      if (b_item) {
        ASSERT_TRUE(t.batch_tx.send(FolderStarted{b_item->epoch, b_item->mutation_count, b_item->node, false}));
      }
      // b's chunks as its worker sends them: under its ticket when listed
      // ahead (its node is known here from the snapshot only).
      NodeId b = 0;
      auto chunk_of_b = [&](const Snapshot& s) {
        ScanBatch chunk = ahead ? ahead_batch(s, 7) : batch_for(s, b);
        if (b_item) chunk.mutation_count = b_item->mutation_count;
        return chunk;
      };
      // Waits until `path` has the mark.
      auto wait_for = [&](const char* path, uint32_t mark) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
          {
            auto r = t.handle.read();
            auto found = (*r)->lookup_path(path);
            if (found && b == 0) b = *found;
            if (found && ((*r)->flags(*found) & mark) == mark) return true;
          }
          if (std::chrono::steady_clock::now() >= deadline) return false;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      };
      // Queued with its worker: a folder listed ahead gets no notice.
      ASSERT_TRUE(wait_for("b", ahead ? flag::QUEUED : flag::LISTING));
      if (partial) {
        {
          auto r = t.handle.read();
          ScanBatch first = chunk_of_b(**r);
          first.final_chunk = false;
          first.files = {file("p")};
          ASSERT_TRUE(t.batch_tx.send(std::move(first)));
        }
        ASSERT_TRUE(wait_for("b/p", 0));
        auto r = t.handle.read();
        EXPECT_TRUE((*r)->flags(b) & flag::LISTING);
      }
      // b is being listed: the scan is cancelled and b's listing ends so.
      t.cancel->store(true);
      {
        auto r = t.handle.read();
        ScanBatch answer = chunk_of_b(**r);
        answer.cancelled = true;
        ASSERT_TRUE(t.batch_tx.send(std::move(answer)));
      }
      t.finish();
      ASSERT_TRUE(t.status) << t.status.error().display();
      EXPECT_TRUE(t.state.cancelled);
      auto r = t.handle.read();
      EXPECT_FALSE((*r)->flags(b) & (flag::LISTING | flag::QUEUED));
      ends[ahead ? 0 : 1] = scan_state_of(**r);
    }
    EXPECT_EQ(ends[0], ends[1]);
    EXPECT_FALSE(ends[0].empty());
  }
}

}  // namespace
}  // namespace qv
