#include "fssnap/scan_pipeline.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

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

class Pipeline : public ::testing::Test {
 protected:
  Pipeline() {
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

}  // namespace
}  // namespace qv
